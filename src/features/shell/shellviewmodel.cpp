/*
 * Caches the room list and the selection from providers and works out the visible pane from them
 * on each read. start() subscribes to both, and each change updates a member before stateChanged
 * is emitted, so a reader of the signal sees the new value. Window events go the other way,
 * through setForeground() into the foreground provider, while a close request runs handleClose(),
 * which hides, minimizes or quits. Subscriptions and window handling begin only once
 * componentComplete() has a scope.
 */
#include "features/shell/shellviewmodel.h"

#include "desktop/windowcontrol.h"
#include "features/common/providerscope.h"
#include "features/common/shellinputs.h"
#include "framework/async/detached.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"
#include "providers/roomproviders.h"
#include "providers/settingsproviders.h"
#include "providers/shellproviders.h"

#include <QCoreApplication>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("DesktopShell");

} // namespace

ShellViewModel::ShellViewModel(QObject *parent)
    : QObject(parent)
    , m_listeners(log)
{
    // Connected before start() runs, so nothing the listeners report from their first run is
    // missed.
    connect(&m_listeners, &ShellListeners::themeModeChanged, this, &ShellViewModel::themeModeChanged);
    connect(&m_listeners, &ShellListeners::receiveRequestOpened, this, &ShellViewModel::receiveRequestOpened);
    connect(&m_listeners, &ShellListeners::joinRequestOpened, this, &ShellViewModel::joinRequestOpened);
}

ShellViewModel::~ShellViewModel() = default;

void ShellViewModel::componentComplete()
{
    if (!m_scope)
        m_scope = providerScope(this);
    if (!m_scope) {
        log.warning(u"No provider scope: the shell shows nothing and starts nothing"_s);
        return;
    }
    start();
}

void ShellViewModel::start()
{
    ProviderContainer &scope = *m_scope;
    m_listeners.start(scope);
    scope.listen<ShellRoomList>(
        shellRoomsInput, this, [this](const std::optional<ShellRoomList> &, const ShellRoomList &rooms) {
            m_rooms = rooms;
            Q_EMIT stateChanged();
        });
    // Reads the current list so that pane() has it without waiting for a change.
    m_rooms = scope.read(shellRoomsInput);
    scope.listen<std::optional<QString>>(
        shellSelectedRoomInput, this,
        [this](const std::optional<std::optional<QString>> &, const std::optional<QString> &id) {
            m_selected = id;
            Q_EMIT stateChanged();
        },
        true);
    watchWindow(scope.read(mainWindowControlProvider));
}

void ShellViewModel::watchWindow(WindowControl *window)
{
    m_window = window;
    if (!window || !window->window())
        return;
    connect(window, &WindowControl::closeRequested, this,
            [this] { detached(handleClose(), log, u"Close"_s); });
    QWindow *w = window->window();
    connect(w, &QWindow::activeChanged, this, [this, w] {
        setForeground(w->isActive() ? WindowEvent::gainedFocus : WindowEvent::lostFocus);
    });
    connect(w, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        // Every state but minimized, maximized and full screen included, counts as restored; focus
        // itself is reported by activeChanged above.
        setForeground(state == Qt::WindowMinimized ? WindowEvent::minimized : WindowEvent::restored);
    });
}

void ShellViewModel::setForeground(WindowEvent event)
{
    if (const auto value = foregroundAfter(event); value && m_scope)
        m_scope->set(appForegroundProvider, *value);
}

QCoro::Task<void> ShellViewModel::handleClose()
{
    if (!m_scope || !m_window || m_quitting)
        co_return;
    const SettingsState settings = m_scope->read(settingsProvider);
    const std::shared_ptr<TrayHandle> tray = m_scope->read(trayHandleProvider);
    // A null tray handle counts as not ready.
    switch (closeAction(settings.minimizeToTray, tray && tray->ready())) {
    case CloseAction::hideToTray:
        m_window->hide();
        m_window->setSkipTaskbar(true);
        co_return;
    case CloseAction::minimize:
        m_window->minimize();
        co_return;
    case CloseAction::quit:
        break;
    }
    // Set before the first suspension, so a second close request during dispose() returns at the
    // top instead of quitting twice.
    m_quitting = true;
    // This object can be destroyed while dispose() is awaited, so members are read afterwards only
    // behind self. The local tray pointer keeps the handle alive meanwhile, and the exit call runs
    // either way.
    QPointer self(this);
    if (tray) {
        auto disposing = tray->dispose();
        co_await std::move(disposing);
    }
    if (self && m_window && m_window->window())
        m_window->window()->destroy();
    QCoreApplication::exit(0);
}

PaneKind ShellViewModel::pane() const
{
    return paneKind(m_settingsOpen, m_selected, m_rooms);
}

QString ShellViewModel::paneKindName() const
{
    switch (pane()) {
    case PaneKind::settings: return u"settings"_s;
    case PaneKind::spinner: return u"spinner"_s;
    case PaneKind::empty: return u"empty"_s;
    case PaneKind::room: return u"room"_s;
    }
    return u"empty"_s;
}

void ShellViewModel::toggleSettings()
{
    m_settingsOpen = !m_settingsOpen;
    Q_EMIT stateChanged();
}

void ShellViewModel::closeSettings()
{
    // exchange() gives the old value, so closing an already closed page emits nothing.
    if (!std::exchange(m_settingsOpen, false))
        return;
    Q_EMIT stateChanged();
}

void ShellViewModel::roomChosen(const QString &roomId)
{
    // Settings come before a selected room in paneKind(), so they must close for the room to show.
    closeSettings();
    if (m_scope)
        selectRoom(*m_scope, roomId);
}

} // namespace varnesk
