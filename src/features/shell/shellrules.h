#pragma once

#include "core/receive/receivesessionstate.h"
#include "features/common/shellroom.h"

#include <QList>
#include <QString>

#include <optional>

namespace varnesk {

// A new waiting offer opens the receive dialog: a waiting session whose id differs from the
// previous value's (or with no previous value). A republished session opens nothing.
bool shouldOpenReceiveDialog(const std::optional<ReceiveSessionState> &previous,
                             const std::optional<ReceiveSessionState> &next);

// A pending join request with a new request id opens the approval dialog.
bool shouldOpenJoinDialog(const std::optional<QString> &previousRequestId,
                          const std::optional<QString> &nextRequestId);

// The room to select after a change of the rooms list: the first room when none is selected
// and a loaded list has one; nothing while loading, after a failure or for an empty list.
std::optional<QString> roomToAutoSelect(const std::optional<QString> &selected,
                                        const ShellRoomList &rooms);

// The selection after a change of the rooms list when the selected room has gone from it: a
// room that the previous list held and the next loaded list lacks (left, or torn down after its
// owner removed this device) gives way to the first room of the list, or to none when it is
// empty. Nothing when the selection stays.
std::optional<std::optional<QString>> selectionAfterRoomGone(const std::optional<ShellRoomList> &previous,
                                                             const std::optional<QString> &selected,
                                                             const ShellRoomList &rooms);

enum class CloseAction { hideToTray, minimize, quit };

CloseAction closeAction(bool minimizeToTray, bool trayReady);

enum class PaneKind { settings, spinner, empty, room };

// The pane beside the rail, first match wins: the settings page, then (no room selected) a
// spinner while the list has never loaded or the empty state, else the selected room.
PaneKind paneKind(bool settingsOpen, const std::optional<QString> &selected,
                  const ShellRoomList &rooms);

// Whether the view uses the desktop layout. The desktop build has no narrow-screen platform, so
// it is true for every size; the size is an input so that a platform with one can decide.
bool isDesktopUi(qreal width, qreal height);

enum class MobileLayout { sideBySide, drawer };

// The narrow-screen shell's layout for a view in logical pixels: the drawer stands beside the
// chat pane when the view is at least 600 wide and wider than tall; else it slides in.
MobileLayout mobileLayout(qreal width, qreal height);

enum class WindowEvent { minimized, lostFocus, gainedFocus, restored };

// The foreground flag after a window event; none leaves it as it is (a restore without focus).
std::optional<bool> foregroundAfter(WindowEvent event);

} // namespace varnesk
