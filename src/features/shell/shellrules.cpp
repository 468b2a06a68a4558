#include "features/shell/shellrules.h"

namespace varnesk {

bool shouldOpenReceiveDialog(const std::optional<ReceiveSessionState> &previous,
                             const std::optional<ReceiveSessionState> &next)
{
    if (!next || next->status != SessionStatus::waiting)
        return false;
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
    return list.constFirst().roomId;
}

CloseAction closeAction(bool minimizeToTray, bool trayReady)
{
    if (!minimizeToTray)
        return CloseAction::quit;
    return trayReady ? CloseAction::hideToTray : CloseAction::minimize;
}

PaneKind paneKind(bool settingsOpen, const std::optional<QString> &selected,
                  const ShellRoomList &rooms)
{
    if (settingsOpen)
        return PaneKind::settings;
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
        return std::nullopt;
    }
    return std::nullopt;
}

bool isDesktopUi(qreal width, qreal height)
{
    Q_UNUSED(width);
    Q_UNUSED(height);
    return true;
}

MobileLayout mobileLayout(qreal width, qreal height)
{
    return width >= 600 && width > height ? MobileLayout::sideBySide : MobileLayout::drawer;
}

} // namespace varnesk
