#pragma once

#include "features/common/shellroom.h"
#include "framework/provider/provider.h"
#include "models/group/state/roomstate.h"

#include <optional>

namespace varnesk {

class WindowControl;

// The rooms and the selection as the shell reads them: roomsProvider mapped to ShellRoom, and
// the id of selectedRoomProvider (changed through SelectedRoomController).
extern const Provider<ShellRoomList> shellRoomsInput;
extern const Provider<std::optional<QString>> shellSelectedRoomInput;

// The rooms list with its loading and error flags kept.
ShellRoomList shellRoomsFrom(const AsyncValue<QList<RoomState>> &rooms);

// The main window's controls; the entry point overrides it in the root scope. Null without a
// window (the shell then handles no window events).
extern const Provider<WindowControl *> mainWindowControlProvider;

} // namespace varnesk
