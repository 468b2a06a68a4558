/*
 * Gathers what the chat view needs about one room into values derived from other providers. Both
 * families watch their sources, so a change in one of them produces a new value. The room input is
 * filled part by part, and a source that has no value yet leaves its fields at their defaults
 * instead of holding back the rest.
 */
#include "features/chat/chatinputs.h"

#include "providers/databaseproviders.h"
#include "providers/roomproviders.h"
#include "providers/settingsproviders.h"
#include "providers/serverproviders.h"

using namespace Qt::StringLiterals;

namespace varnesk {

const ProviderFamily<QString, Provider<ChatRoomInput>> chatRoomInput = Provider<ChatRoomInput>::family<QString>(
    u"chatRoomInput"_s,
    [](Ref ref, QString roomId) {
        ChatRoomInput input;
        const auto rooms = ref.watch(roomsProvider);
        // While the rooms are loading, or when none has this id, input.room stays unset; otherwise
        // the first match is copied.
        if (rooms.hasValue())
            for (const RoomState &room : *rooms.value())
                if (room.roomId == roomId) {
                    input.room = room;
                    break;
                }
        const auto members = ref.watch(roomMembersProvider(roomId));
        // Each member whose status is not Removed counts as a device, this one included if it has
        // a row: three rows with one removed add 2.
        if (members.hasValue())
            for (const RoomMember &member : *members.value())
                if (member.memberStatus != MemberStatus::Removed)
                    ++input.deviceCount;
        const auto local = ref.watch(localDeviceProvider);
        if (local.hasValue()) {
            input.localIp = local.value()->ip;
            input.localAlias = local.value()->alias.trimmed();
        }
        return input;
    },
    Lifetime::AutoDispose);

const ProviderFamily<QString, Provider<ChatTimelineSource>> chatTimelineInput = Provider<ChatTimelineSource>::family<QString>(
    u"chatTimelineInput"_s,
    [](Ref ref, QString) {
        // Watching both means that a replaced database or a new certificate hash yields a new
        // source, so the timeline does not go on with the old one.
        return ChatTimelineSource{ref.watch(appDatabaseProvider), ref.watch(securityProvider).certificateHash, std::nullopt};
    },
    Lifetime::AutoDispose);

} // namespace varnesk
