#include "features/shell/shellviewmodel.h"

#include "desktop/windowcontrol.h"
#include "features/providerscope.h"
#include "features/shell/shellinputs.h"
#include "framework/async/detached.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "providers/discoveryproviders.h"
#include "providers/receiveproviders.h"
#include "providers/settingsproviders.h"
#include "providers/shellproviders.h"

#include <QCoreApplication>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("DesktopShell");

// Listens without reacting: the provider's service is built and stays alive with the shell.
template<typename P>
void keepAlive(ProviderContainer &scope, const P &provider, QObject *context)
{
    using Value = typename P::Value;
    scope.listen<Value>(provider, context, [](const std::optional<Value> &, const Value &) {});
}

} // namespace

ShellViewModel::ShellViewModel(QObject *parent)
    : QObject(parent)
{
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
    // The room list reaches discovery only after its first list, so a store that fails would
    // otherwise leave discovery and the server stopped: both are kept.
    keepAlive(scope, shellRoomsInput, this);
    keepAlive(scope, discoveryServiceProvider, this);

    scope.listen<SettingsState>(
        settingsProvider, this,
        [this](const std::optional<SettingsState> &, const SettingsState &settings) {
            const QString mode = enumName(settings.theme);
            if (mode != m_themeMode) {
                m_themeMode = mode;
                Q_EMIT themeModeChanged();
            }
        },
        true);
    scope.listen<ShellRoomList>(
        shellRoomsInput, this, [this](const std::optional<ShellRoomList> &, const ShellRoomList &rooms) {
            m_rooms = rooms;
            Q_EMIT stateChanged();
            // The selection is read, not watched.
            const auto selected = m_scope->read(shellSelectedRoomInput);
            if (const auto pick = roomToAutoSelect(selected, rooms))
                m_scope->set(shellSelectedRoomInput, std::optional<QString>(*pick));
        });
    m_rooms = scope.read(shellRoomsInput);
    scope.listen<std::optional<QString>>(
        shellSelectedRoomInput, this,
        [this](const std::optional<std::optional<QString>> &, const std::optional<QString> &id) {
            m_selected = id;
            Q_EMIT stateChanged();
        },
        true);
    scope.listen<std::optional<ReceiveSessionState>>(
        incomingRequestProvider, this,
        [this](const std::optional<std::optional<ReceiveSessionState>> &previous,
               const std::optional<ReceiveSessionState> &next) {
            if (shouldOpenReceiveDialog(previous.value_or(std::nullopt), next))
                openReceiveRequest(*next);
        });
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
    m_quitting = true;
    QPointer self(this);
    if (tray) {
        auto disposing = tray->dispose();
        co_await std::move(disposing);
    }
    if (self && m_window && m_window->window())
        m_window->window()->destroy();
    QCoreApplication::exit(0);
}

void ShellViewModel::openReceiveRequest(const ReceiveSessionState &session)
{
    // Dialogs that were answered are gone from the screen by now.
    for (const auto &done : std::as_const(m_finishedRequests))
        delete done.data();
    m_finishedRequests.clear();

    ProviderContainer *scope = m_scope;
    ReceiveRequestViewModel::Environment env;
    env.currentSession = [scope] { return scope->read(incomingRequestProvider); };
    env.respond = [scope](ReceiveController::Answer answer) {
        const auto controller = scope->read(receiveControllerProvider);
        if (answer)
            controller->acceptFileRequest(*answer);
        else
            controller->declineFileRequest();
    };
    auto *request = new ReceiveRequestViewModel(session, std::move(env), LocaleSettings::instance(), this);
    QQmlEngine::setObjectOwnership(request, QQmlEngine::CppOwnership);
    connect(request, &ReceiveRequestViewModel::finished, this,
            [this, request] { m_finishedRequests.append(request); });
    Q_EMIT receiveRequestOpened(request);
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

QString ShellViewModel::selectedRoomName() const
{
    if (!m_selected || !m_rooms.hasValue())
        return QString();
    for (const ShellRoom &room : *m_rooms.value())
        if (room.roomId == *m_selected)
            return room.name;
    return QString();
}

void ShellViewModel::toggleSettings()
{
    m_settingsOpen = !m_settingsOpen;
    Q_EMIT stateChanged();
}

void ShellViewModel::closeSettings()
{
    if (!std::exchange(m_settingsOpen, false))
        return;
    Q_EMIT stateChanged();
}

void ShellViewModel::roomChosen(const QString &roomId)
{
    closeSettings();
    if (m_scope)
        m_scope->set(shellSelectedRoomInput, std::optional<QString>(roomId));
}

} // namespace varnesk
