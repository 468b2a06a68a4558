#pragma once

#include "db/roomrows.h"
#include "db/watchstream.h"

#include <QMetaType>
#include <QSet>
#include <QStringList>

#include <memory>

namespace varnesk {

// The keys (room ids, peer ids) that writes touched since the last load.
struct KeysTouched
{
    bool all = false; // a write that named no key, or the first load
    QSet<QString> keys;

    void add(const QString &key)
    {
        if (key.isNull())
            all = true;
        else
            keys.insert(key);
    }
    // Nothing named: read everything again.
    bool whole() const { return all || keys.isEmpty(); }
};

// The rooms of the rail that changed: with whole, every room in the store's order; otherwise
// the touched rooms that are still listed, and those that are not (left, deleted, unknown).
struct RoomsChange
{
    bool whole = false;
    QList<RoomWithOwnerStatus> rooms;
    QStringList gone;
};

// A member row with its place in the store's order.
struct OrderedMember
{
    RoomMember member;
    qint64 order = 0;
};

// The member rows of one room that changed, as RoomsChange has them.
struct MembersChange
{
    bool whole = false;
    QList<OrderedMember> members;
    QStringList gone;
};

// A watch stream whose loads read only the keys that writes touched since the previous load
// (the first load reads all). Keys come from take(), or, with keysFromRooms, from the room ids
// of the notifications themselves. A burst of writes folds into one set, and one load.
template<typename T>
class KeyedChangeWatch : public WatchStream<T>
{
public:
    using Reader = std::function<QCoro::Task<T>(KeysTouched)>;

    KeyedChangeWatch(WatchStreamBase::ChannelLookup lookup, QStringList channels, QString roomFilter, Reader reader,
                     bool keysFromRooms)
        : KeyedChangeWatch(std::move(lookup), std::move(channels), std::move(roomFilter), std::move(reader),
                           keysFromRooms, std::make_shared<KeysTouched>(KeysTouched{true, {}}))
    {
    }

    void take(const QString &key)
    {
        if (this->isListening())
            m_pending->add(key);
    }

protected:
    void noted(const QString &roomId) override
    {
        if (m_keysFromRooms)
            m_pending->add(roomId);
    }

private:
    KeyedChangeWatch(WatchStreamBase::ChannelLookup lookup, QStringList channels, QString roomFilter, Reader reader,
                     bool keysFromRooms, std::shared_ptr<KeysTouched> pending)
        : WatchStream<T>(std::move(lookup), std::move(channels), std::move(roomFilter),
                         [pending, reader = std::move(reader)] { return reader(std::exchange(*pending, {})); })
        , m_pending(std::move(pending))
        , m_keysFromRooms(keysFromRooms)
    {
    }

    std::shared_ptr<KeysTouched> m_pending;
    bool m_keysFromRooms;
};

using RoomsChangeWatch = KeyedChangeWatch<RoomsChange>;
using MembersChangeWatch = KeyedChangeWatch<MembersChange>;

} // namespace varnesk

Q_DECLARE_METATYPE(varnesk::RoomsChange)
Q_DECLARE_METATYPE(varnesk::MembersChange)
