#pragma once

#include <QString>

namespace varnesk {

// Where the owner's answer to a join request goes.
class IJoinRequestAnswers
{
public:
    virtual ~IJoinRequestAnswers() = default;
    virtual void approve(const QString &requestId) = 0;
    virtual void decline(const QString &requestId) = 0;
};

} // namespace varnesk
