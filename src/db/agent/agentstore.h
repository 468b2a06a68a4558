#pragma once

#include <QObject>
#include <QString>

namespace varnesk {

struct AgentChange
{
    QString agentId;
    QString roomId;

    bool operator==(const AgentChange &) const = default;
};

// The store's agent part: one broadcast of changes that nothing adds to or listens to yet.
// Creating it reads nothing; dispose() ends the broadcast.
class AgentStore : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool isDisposed() const { return m_disposed; }
    void dispose();

Q_SIGNALS:
    void changed(const varnesk::AgentChange &change);
    void disposed();

private:
    bool m_disposed = false;
};

} // namespace varnesk
