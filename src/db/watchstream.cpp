/*
 * Turns channel notifications into loads, one at a time. listen() subscribes and schedules the
 * first load; later notifications pass the room filter and reach scheduleLoad(), which marks the
 * stream dirty and queues loadLoop() unless a loop is already under way or the stream is paused.
 * The loop shares m_dirty, m_loading and m_closed with this code.
 */
#include "db/watchstream.h"

#include "db/changechannel.h"
#include "framework/logger.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("WatchStream");
} // namespace

void WatchStreamBase::logListenerError(std::exception_ptr error)
{
    log.warning(u"A listener of a room store stream failed"_s, error);
}

WatchStreamBase::WatchStreamBase(ChannelLookup lookup, QStringList channels, QString roomFilter)
    : m_lookup(std::move(lookup))
    , m_channelNames(std::move(channels))
    , m_roomFilter(std::move(roomFilter))
{
}

void WatchStreamBase::listen()
{
    if (m_listened)
        throw StateError(u"Stream has already been listened to."_s);
    m_listened = true;
    // Set before the loop, because onChannelClosed() also counts down for a missing channel: with
    // two names and one missing, 2 becomes 1 and the stream goes on.
    m_openChannels = int(m_channelNames.size());
    for (const QString &name : std::as_const(m_channelNames)) {
        ChangeChannel *channel = m_lookup(name);
        if (!channel || channel->isClosed()) {
            onChannelClosed();
            continue;
        }
        m_subscriptions << connect(channel, &ChangeChannel::notified, this, &WatchStreamBase::onNotified)
                        << connect(channel, &ChangeChannel::closed, this, &WatchStreamBase::onChannelClosed);
    }
    scheduleLoad();
}

void WatchStreamBase::onNotified(const QString &roomId)
{
    if (!m_roomFilter.isNull() && !roomId.isNull() && roomId != m_roomFilter)
        return;
    if (!m_closed)
        noted(roomId);
    scheduleLoad();
}

void WatchStreamBase::onChannelClosed()
{
    if (--m_openChannels > 0 || m_closed)
        return;
    m_closed = true;
    for (const auto &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
    Q_EMIT finished();
}

void WatchStreamBase::scheduleLoad()
{
    if (m_closed)
        return;
    // Marked before the early return, so that a running loop goes round once more and resume()
    // finds the work a pause held back.
    m_dirty = true;
    if (m_loading || m_paused)
        return;
    m_loading = true;
    // Never inside the write that notified: the loop starts after the current work.
    QMetaObject::invokeMethod(this, [this] { m_loop = loadLoop(); }, Qt::QueuedConnection);
}

void WatchStreamBase::pause()
{
    m_paused = true;
}

void WatchStreamBase::resume()
{
    m_paused = false;
    if (m_dirty && !m_loading)
        scheduleLoad();
}

void WatchStreamBase::cancel()
{
    // Emits no finished(). A load in progress runs to its end, but the loop then sees m_closed and
    // drops the result.
    m_closed = true;
    for (const auto &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
}

} // namespace varnesk
