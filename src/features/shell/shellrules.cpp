/*
 * Holds the shell's decisions as functions without state: each result depends on the arguments
 * alone. Callers pass previous and next values and carry out the answer themselves.
 */
#include "features/shell/shellrules.h"

#include <algorithm>

namespace varnesk {

bool shouldOpenReceiveDialog(const std::optional<ReceiveSessionState> &previous,
                             const std::optional<ReceiveSessionState> &next)
{
    if (!next || next->status != SessionStatus::waiting)
        return false;
    // A session is new by its id, so an update to an offer that is already shown opens no second
    // dialog.
    return !previous || previous->sessionId != next->sessionId;
}

bool shouldOpenJoinDialog(const std::optional<QString> &previousRequestId,
                          const std::optional<QString> &nextRequestId)
{
    if (!nextRequestId)
        return false;
    return !previousRequestId || *previousRequestId != *nextRequestId;
}

std::optional<QString> roomToAutoSelect(const std::optional<QString> &selected,
                                        const ShellRoomList &rooms)
{
    // A list that is reloading or failed counts as no list, even with an older value beside it.
    if (selected || rooms.isLoading() || rooms.hasError() || !rooms.hasValue())
        return std::nullopt;
    const QList<ShellRoom> &list = *rooms.value();
    if (list.isEmpty())
        return std::nullopt;
    // The list's order decides: with rooms B, A and no selection, B is chosen.
    return list.constFirst().roomId;
}

// The outer optional says whether to change the selection, the inner one what to change it to.
// Absent leaves it alone; present but empty clears it.
std::optional<std::optional<QString>> selectionAfterRoomGone(const std::optional<ShellRoomList> &previous,
                                                             const std::optional<QString> &selected,
                                                             const ShellRoomList &rooms)
{
    if (!selected || !previous || !previous->hasValue() || rooms.isLoading() || rooms.hasError()
        || !rooms.hasValue())
        return std::nullopt;
    const auto holds = [&](const QList<ShellRoom> &list) {
        return std::any_of(list.cbegin(), list.cend(), [&](const ShellRoom &r) { return r.roomId == *selected; });
    };
    const QList<ShellRoom> &next = *rooms.value();
    // The room must have been in the previous list and be missing from the next. A selected room
    // that neither list holds, such as one not listed yet, is left selected.
    if (!holds(*previous->value()) || holds(next))
        return std::nullopt;
    return next.isEmpty() ? std::optional<QString>() : std::optional(next.constFirst().roomId);
}

CloseAction closeAction(bool minimizeToTray, bool trayReady)
{
    if (!minimizeToTray)
        return CloseAction::quit;
    // Without a ready tray icon a hidden window could not be brought back from there, so it is
    // minimized instead.
    return trayReady ? CloseAction::hideToTray : CloseAction::minimize;
}

PaneKind paneKind(bool settingsOpen, const std::optional<QString> &selected,
                  const ShellRoomList &rooms)
{
    if (settingsOpen)
        return PaneKind::settings;
    // The spinner is for a first load alone; a reload with an older value beside it shows the
    // empty pane.
    if (!selected)
        return rooms.isLoading() && !rooms.hasValue() ? PaneKind::spinner : PaneKind::empty;
    return PaneKind::room;
}

std::optional<bool> foregroundAfter(WindowEvent event)
{
    switch (event) {
    case WindowEvent::minimized:
    case WindowEvent::lostFocus:
        return false;
    case WindowEvent::gainedFocus:
        return true;
    case WindowEvent::restored:
        // A restored window need not have focus, so the flag stays as it is until a focus event
        // comes.
        return std::nullopt;
    }
    return std::nullopt;
}

// Holds for every size, so both arguments are ignored.
bool isDesktopUi(qreal width, qreal height)
{
    Q_UNUSED(width);
    Q_UNUSED(height);
    return true;
}

MobileLayout mobileLayout(qreal width, qreal height)
{
    // Both conditions must hold: 800 x 600 is side by side, while 800 x 800 and 599 x 400 get the
    // drawer.
    return width >= 600 && width > height ? MobileLayout::sideBySide : MobileLayout::drawer;
}

} // namespace varnesk
