/*
 * Adapts the app's room and member state to the types the room views read. The providers here
 * watch a source provider, so a change there flows on to their own readers. Lists go through
 * mapList, which converts the items and carries the loading or error state along with them. The
 * functions that take a ProviderContainer act on that scope directly.
 */
#include "features/rooms/roominputs.h"

#include "framework/provider/providercontainer.h"
#include "providers/roomproviders.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Keeps the previous list through a reload or an error, as the shell's list does.
template <typename Out, typename In, typename Map>
AsyncValue<QList<Out>> mapList(const AsyncValue<QList<In>> &in, Map map)
{
    AsyncValue<QList<Out>> mapped;
    // Without a value, mapped stays as constructed and the error or loading state below has no
    // list to carry.
    if (in.hasValue()) {
        QList<Out> list;
        for (const In &item : *in.value())
            list.append(map(item));
        mapped = AsyncValue<QList<Out>>::data(std::move(list));
    }
    // Tested before loading, so a state that is both comes out as an error. Either way the
    // converted list goes along: three rooms stay three rows during a reload.
    if (in.hasError())
        return AsyncValue<QList<Out>>::error(in.error()).withPrevious(mapped);
    if (in.isLoading())
        return AsyncValue<QList<Out>>::loading().withPrevious(mapped);
    return mapped;
}

MemberPresence presenceOf(MemberStatus status)
{
    // No default label, so a compiler can warn when a status is added; Offline leaves the switch
    // for the shared return.
    switch (status) {
    case MemberStatus::Online:
        return MemberPresence::online;
    case MemberStatus::Removed:
        return MemberPresence::removed;
    case MemberStatus::Offline:
        break;
    }
    return MemberPresence::offline;
}

} // namespace

RoomSummary roomSummaryOf(const RoomState &room)
{
    // Filled by position, so the values must follow the field order of RoomSummary. The closing {}
    // is its order: group 0, place 0.
    return RoomSummary{room.roomId,      room.name,        room.ownerPeerId, room.isOwner,
                       room.ownerOnline, room.unreadCount, room.ownerIp,     room.ownerPort,
                       room.ownerHttps,  room.ownerAlias,  room.memberCount, {}};
}

const Provider<RoomSummaryList> roomSummariesInput(u"roomSummariesInput"_s, [](Ref ref) {
    return mapList<RoomSummary>(ref.watch(roomsProvider), roomSummaryOf);
});

std::optional<QString> selectedRoomIn(ProviderContainer &scope)
{
    // A single read; a caller that needs changes listens for them, as RoomRailViewModel does.
    return scope.read(selectedRoomProvider);
}

const Provider<std::optional<QString>> selectedConversationInput(
    u"selectedConversationInput"_s, [](Ref ref) { return ref.watch(selectedConversationProvider); });

void selectDeviceConversationIn(ProviderContainer &scope, const QString &fingerprint)
{
    selectDeviceConversation(scope, fingerprint);
}

MemberRow memberRowOf(const RoomMember &member, qint64 order)
{
    return MemberRow{member.peerId, member.alias, member.memberRole == MemberRole::Owner,
                     presenceOf(member.memberStatus), order};
}

const ProviderFamily<QString, Provider<MemberRowList>> roomMemberRowsInput =
    Provider<MemberRowList>::family<QString>(
        u"roomMemberRowsInput"_s,
        [](Ref ref, QString roomId) {
            // The lambda is needed because a default argument is lost when a function is passed as
            // a value; these rows all get order 0.
            return mapList<MemberRow>(ref.watch(roomMembersProvider(roomId)),
                                      [](const RoomMember &m) { return memberRowOf(m); });
        },
        Lifetime::AutoDispose);

} // namespace varnesk
