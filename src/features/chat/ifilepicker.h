#pragma once

#include <QList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace varnesk {

// The native picker of files to send: several files of any type, paths only.
class IFilePicker
{
public:
    virtual ~IFilePicker() = default;
    // The chosen entries, or none when cancelled.
    virtual QCoro::Task<std::optional<QList<QUrl>>> pickFiles() = 0;
};

} // namespace varnesk
