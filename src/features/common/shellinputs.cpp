/*
 * Gives the shell its inputs by watching the room providers, so that a change there is passed on.
 * Rooms are cut down to id and name.
 */
#include "features/common/shellinputs.h"

#include "providers/roomproviders.h"

using namespace Qt::StringLiterals;

namespace varnesk {

ShellRoomList shellRoomsFrom(const AsyncValue<QList<RoomState>> &rooms)
{
    ShellRoomList mapped;
    if (rooms.hasValue()) {
        QList<ShellRoom> list;
        for (const RoomState &room : *rooms.value())
            list.append(ShellRoom{room.roomId, room.name});
        mapped = ShellRoomList::data(std::move(list));
    }
    // The error is tested before loading, so a list that has both maps to an error. Either way the
    // rooms already known go along as the previous value, and the shell can keep showing them.
    if (rooms.hasError())
        return ShellRoomList::error(rooms.error()).withPrevious(mapped);
    if (rooms.isLoading())
        return ShellRoomList::loading().withPrevious(mapped);
    return mapped;
}

const Provider<ShellRoomList> shellRoomsInput(
    u"shellRoomsInput"_s, [](Ref ref) { return shellRoomsFrom(ref.watch(roomsProvider)); });

const Provider<std::optional<QString>> shellSelectedRoomInput(
    u"shellSelectedRoomInput"_s, [](Ref ref) { return ref.watch(selectedRoomProvider); });

// Yields nullptr as defined here, so a reader has to handle having no window control.
const Provider<WindowControl *> mainWindowControlProvider(
    u"mainWindowControlProvider"_s, [](Ref) -> WindowControl * { return nullptr; });

} // namespace varnesk
