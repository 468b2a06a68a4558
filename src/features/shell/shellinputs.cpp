/*
 * Defines the defaults behind the shell's inputs, with no room selected and no window control.
 */
#include "features/shell/shellinputs.h"

using namespace Qt::StringLiterals;

namespace varnesk {

// The list counts as loaded, so paneKind yields the empty pane and not the spinner.
const Provider<ShellRoomList> shellRoomsInput(
    u"shellRoomsInput"_s, [](Ref) { return ShellRoomList::data({}); });

const StateProvider<std::optional<QString>> shellSelectedRoomInput(
    u"shellSelectedRoomInput"_s, std::optional<QString>());

const Provider<WindowControl *> mainWindowControlProvider(
    u"mainWindowControlProvider"_s, [](Ref) -> WindowControl * { return nullptr; });

} // namespace varnesk
