/*
 * Passes room ids on as signals until the channel is closed.
 */
#include "db/changechannel.h"

namespace varnesk {

ChangeChannel::ChangeChannel(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{
}

void ChangeChannel::add(const QString &roomId)
{
    if (!m_closed)
        Q_EMIT notified(roomId);
}

void ChangeChannel::close()
{
    if (m_closed)
        return;
    // Set before the signal, so a slot that calls back in finds the channel closed.
    m_closed = true;
    Q_EMIT closed();
}

} // namespace varnesk
