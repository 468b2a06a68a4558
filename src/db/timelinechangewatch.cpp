/*
 * Gathers the rows that writes touch in one room and hands them to the reader as one batch per
 * load. take() and the loader lambda share the pending set through a shared pointer.
 */
#include "db/timelinechangewatch.h"

#include "db/appdatabasequeries.h"

namespace varnesk {

TimelineChangeWatch::TimelineChangeWatch(ChannelLookup lookup, QString roomId, Reader reader,
                                         std::shared_ptr<RoomRowsTouched> pending)
    : WatchStream<RoomTimelineChange>(std::move(lookup), QStringList{channels::messages, channels::attachments}, roomId,
                                      [pending, reader = std::move(reader), roomId] {
                                          // The exchange empties the set before the reader runs,
                                          // so rows taken while it is suspended wait for the next
                                          // load.
                                          return reader(std::exchange(*pending, RoomRowsTouched{roomId}));
                                      })
    , m_roomId(std::move(roomId))
    , m_pending(std::move(pending))
{
    m_pending->roomId = m_roomId;
}

void TimelineChangeWatch::take(const RoomRowsTouched &touched)
{
    if (!isListening() || (!touched.roomId.isNull() && touched.roomId != m_roomId))
        return;
    m_pending->merge(touched);
    ++m_writesTaken;
}

} // namespace varnesk
