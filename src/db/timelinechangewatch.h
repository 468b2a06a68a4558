#pragma once

#include "db/roomchanges.h"
#include "db/watchstream.h"

#include <memory>

namespace varnesk {

// Follows what changes in one room's timeline, as a watch stream of the messages and
// attachments channels whose value is the last change. Every write that touches the room adds
// its rows to a pending set (take()); a load reads only those rows, so it costs what changed, not
// the room, and the stream's rules fold a burst into one more load. The first load, at listen(),
// has nothing pending and reads nothing: the reader takes its first rows itself.
class TimelineChangeWatch : public WatchStream<RoomTimelineChange>
{
public:
    using Reader = std::function<QCoro::Task<RoomTimelineChange>(RoomRowsTouched)>;

    TimelineChangeWatch(ChannelLookup lookup, QString roomId, Reader reader,
                        std::shared_ptr<RoomRowsTouched> pending = std::make_shared<RoomRowsTouched>());

    // The store's report of a write; ignored unless listening, and for other rooms.
    void take(const RoomRowsTouched &touched);
    // Writes were reported that no load has read yet.
    bool hasPending() const { return !m_pending->isEmpty(); }
    // The writes of the room taken so far: a reader sees from it whether writes keep coming.
    qint64 writesTaken() const { return m_writesTaken; }

private:
    QString m_roomId;
    std::shared_ptr<RoomRowsTouched> m_pending;
    qint64 m_writesTaken = 0;
};

} // namespace varnesk
