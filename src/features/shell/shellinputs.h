#pragma once

#include "features/shell/shellrules.h"
#include "framework/provider/provider.h"

#include <optional>

namespace varnesk {

class WindowControl;

// The rooms and the selection as the shell reads them. They stand in for the room providers
// until those exist: roomsProvider plugs in here (mapped to ShellRoom), and
// selectedRoomProvider with SelectedRoomController.select takes the place of the selection.
// For now the list is loaded and empty, so the pane shows the empty state.
extern const Provider<ShellRoomList> shellRoomsInput;
extern const StateProvider<std::optional<QString>> shellSelectedRoomInput;

// The main window's controls; the entry point overrides it in the root scope. Null without a
// window (the shell then handles no window events).
extern const Provider<WindowControl *> mainWindowControlProvider;

} // namespace varnesk
