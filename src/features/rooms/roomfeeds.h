#pragma once

#include "features/rooms/feed.h"
#include "features/rooms/roominputs.h"
#include "framework/provider/provider.h"
#include "framework/provider/providerfamily.h"

#include <memory>

namespace varnesk {

// The key and the order of the rows the room feeds carry.
inline const QString &feedKey(const RoomSummary &room) { return room.roomId; }
inline const QString &feedKey(const MemberRow &member) { return member.peerId; }
inline bool feedBefore(const RoomSummary &a, const RoomSummary &b)
{
    return a.order != b.order ? a.order < b.order : a.roomId < b.roomId;
}
inline bool feedBefore(const MemberRow &a, const MemberRow &b)
{
    return a.order != b.order ? a.order < b.order : a.peerId < b.peerId;
}

using RoomsFeed = Feed<RoomSummary>;
using MembersFeed = Feed<MemberRow>;

// The rooms of this device as they change (the rooms of roomSummariesInput, in its order):
// loading until the rooms' start-up has listed them, failed when it fails.
extern const Provider<std::shared_ptr<RoomsFeed>> roomsFeedInput;
// A room's member rows, every status, as they change.
extern const ProviderFamily<QString, Provider<std::shared_ptr<MembersFeed>>> roomMembersFeedInput;

// Feeds that follow whole lists, each list one whole step in its own order: for views whose
// rows are given as lists (tests).
std::shared_ptr<RoomsFeed> listRoomsFeed(Ref ref, const TypedProvider<RoomSummaryList> &rooms);
std::shared_ptr<MembersFeed> listMembersFeed(Ref ref, const TypedProvider<MemberRowList> &members);

} // namespace varnesk
