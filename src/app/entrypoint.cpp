/*
 * Starts the application and owns what it started. A first argument of "multi_window" leads
 * straight to a secondary window; otherwise the single-instance guard is asked, bootstrap prepares
 * logging, storage and the main window, and startViewTree puts the QML view into that window. The
 * window is shown before it has a view, so an interim connection answers close requests until the
 * view tree is up. The start-up coroutines may resume after this object is gone, so their waits
 * are followed by a check before members are used again.
 */
#include "app/entrypoint.h"

#include "app/qmlroot.h"
#include "app/secondarywindow.h"
#include "desktop/multiwindow.h"
#include "features/media/imagepreviewwindow.h"
#include "desktop/singleinstance.h"
#include "desktop/traycontroller.h"
#include "desktop/windowcontrol.h"
#include "features/alerts/alertcontrollers.h"
#include "core/persistence/persistenceservice.h"
#include "features/i18n/translationprovider.h"
#include "features/common/providerscope.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"
#include "features/i18n/i18n.h"
#include "features/common/shellinputs.h"
#include "i18n/localesettings.h"
#include "providers/settingsproviders.h"
#include "providers/shellproviders.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("Startup");

constexpr QSize mainWindowSize(560, 720);

// Call after a co_await in a member coroutine and before touching members: the object may have
// been destroyed during the wait. The throw then fails the caller's task with the StateError.
void requireAlive(const QPointer<EntryPoint> &entry)
{
    if (!entry)
        throw StateError(u"The application closed during start-up"_s);
}

QString millis(const QElapsedTimer &clock)
{
    return QString::number(clock.elapsed()) + u" ms"_s;
}

} // namespace

void applyMainWindowOptions(WindowControl &window)
{
    window.setTitleBarStyleNormal();
    // These states are left before the size is set, since a full-screen or maximised window takes
    // its size from the screen.
    if (window.isFullScreen())
        window.setFullScreen(false);
    if (window.isMaximized())
        window.unmaximize();
    if (window.isMinimized())
        window.restore();
    window.setSize(mainWindowSize);
    window.setMinimumSize(mainWindowSize);
    window.setTitle(u"Varnesk"_s);
}

// The tray can take a bare pointer to the window control because m_windowControl is declared, and
// so built, before m_tray. The tray's quit action destroys the native window directly, with no
// close request that could be refused, then ends the event loop.
EntryPoint::EntryPoint(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_windowControl(std::make_unique<WindowControl>())
    , m_multiWindow(std::make_unique<MultiWindow>(
          [this](QStringList arguments) { startSecondaryWindow(arguments); }))
    , m_tray(std::make_shared<TrayController>(m_windowControl.get(), LocaleSettings::instance(), [this] {
        if (m_mainWindow)
            m_mainWindow->destroy();
        QCoreApplication::exit(0);
    }))
{
}

EntryPoint::~EntryPoint()
{
    m_rootItem.reset();
    m_mainWindow.reset();
    m_engine.reset();
}

QCoro::Task<EntryPoint::Result> EntryPoint::main(QStringList arguments)
{
    m_mainClock.start();
    if (SecondaryWindowArguments::matches(arguments)) {
        startSecondaryWindow(arguments);
        co_return Result::SecondaryWindowStarted;
    }

    QPointer self(this);
    // The callback holds a bare control pointer: m_singleInstance is declared after
    // m_windowControl and so is destroyed before it. Keeping the guard in a member makes it last
    // beyond this call.
    m_singleInstance = std::make_unique<SingleInstance>(
        [control = m_windowControl.get()] { control->activate(); }, m_options.instanceHost,
        m_options.instancePort);
    const auto guard = co_await m_singleInstance->acquire();
    requireAlive(self);
    if (guard == SingleInstance::Outcome::OtherInstanceNotified)
        co_return Result::OtherInstanceNotified;

    // The result waits in a local until the check has passed; assigning it straight to
    // m_persistence could write into a destroyed object.
    auto persistence = co_await bootstrap(arguments);
    requireAlive(self);
    m_persistence = std::move(persistence);

    connect(m_mainWindow.get(), &QQuickWindow::frameSwapped, this, &EntryPoint::logFirstFrame,
            Qt::SingleShotConnection);
    startViewTree();
    co_return Result::MainWindowStarted;
}

QCoro::Task<std::shared_ptr<PersistenceService>> EntryPoint::bootstrap(QStringList arguments)
{
    QElapsedTimer clock;
    clock.start();
    initLogger(verboseRequested(arguments) ? LogLevel::All : LogLevel::Info);
    // Records convert through their own readers and writers: there is no mapper to register.
    if (m_options.selectDatabaseBinding)
        m_options.selectDatabaseBinding();
    // Stays null when no preferences step is given; startViewTree then leaves the persistence
    // override out.
    std::shared_ptr<PersistenceService> persistence;
    if (m_options.initializePreferences) {
        QPointer self(this);
        persistence = co_await m_options.initializePreferences();
        requireAlive(self);
    }
    log.info(u"Preferences and identity ready in "_s + millis(clock));

    m_mainWindow = std::make_unique<QQuickWindow>();
    // Without a receiver Qt aborts the process; this way it ends with a line saying why.
    connect(m_mainWindow.get(), &QQuickWindow::sceneGraphError, qApp,
            [](QQuickWindow::SceneGraphError, const QString &message) {
                log.warning(u"The main window cannot be drawn"_s, message);
                QCoreApplication::exit(1);
            });
    m_windowControl->attach(m_mainWindow.get());
    applyMainWindowOptions(*m_windowControl);
    m_windowControl->show();
    // The desktop shell answers close requests once it is built; until then closing ends the
    // event loop (exit, not quit: quit would ask this very window to close again).
    m_windowControl->setPreventClose(true);
    m_interimClose = connect(m_windowControl.get(), &WindowControl::closeRequested, qApp,
                             [] { QCoreApplication::exit(0); });
    // The tray comes up after the first frame, ahead of the first-frame line; without it the
    // application runs on.
    connect(m_mainWindow.get(), &QQuickWindow::frameSwapped, this, &EntryPoint::startTray,
            Qt::SingleShotConnection);

    log.info(u"Bootstrap ready in "_s + millis(clock));
    co_return persistence;
}

void EntryPoint::startViewTree()
{
    // The overrides make the providers give out the objects owned here. The engine is linked to
    // the scope and the translations before the root is created, because the root's bindings can
    // already need them during creation.
    std::vector<ProviderOverride> overrides;
    if (m_persistence)
        overrides.push_back(persistenceProvider.overrideWithValue(m_persistence));
    overrides.push_back(mainWindowControlProvider.overrideWithValue(m_windowControl.get()));
    overrides.push_back(multiWindowProvider.overrideWithValue(m_multiWindow.get()));
    overrides.push_back(trayHandleProvider.overrideWithValue(m_tray));
    m_scope = std::make_unique<ProviderContainer>(std::move(overrides));
    m_translationProvider = std::make_unique<TranslationProvider>(*m_scope->read(localeSettingsProvider));
    m_engine = std::make_unique<QQmlEngine>();
    setProviderScope(*m_engine, m_scope.get());
    I18n::setEngineTranslations(*m_engine, m_translationProvider.get());
    // If this throws, the interim close connection is still in place, so closing the window still
    // ends the event loop.
    m_rootItem = createQmlRoot(
        *m_engine, *m_mainWindow, u"MyApp.qml"_s,
        {{u"translationProvider"_s,
          QVariant::fromValue(static_cast<QObject *>(m_translationProvider.get()))}});
    startAlertControllers(*m_scope, m_rootItem.get());
    // The shell handles closing from now on.
    disconnect(m_interimClose);
}

void EntryPoint::startTray()
{
    // The tray is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would go with the temporary lambda object. The shared pointer also keeps the
    // controller alive if this object is destroyed while init is waiting.
    detached([](std::shared_ptr<TrayController> tray) -> QCoro::Task<void> {
        try {
            auto initializing = tray->init();
            co_await std::move(initializing);
        } catch (...) {
            log.warning(u"Tray initialization failed"_s, std::current_exception());
        }
    }(m_tray), log);
}

void EntryPoint::logFirstFrame()
{
    log.info(u"First frame rendered in "_s + millis(m_mainClock));
}

// Serves both main and the MultiWindow callback. The arguments "multi_window", "7" and a JSON
// object text give a window adopted under id 7; malformed JSON throws before a window is made.
// This object is the window's parent, but the window deletes itself earlier once hidden.
void EntryPoint::startSecondaryWindow(const QStringList &arguments)
{
    const auto parsed = SecondaryWindowArguments::parse(arguments);
    auto *window = new SecondaryWindow(parsed, this);
    m_multiWindow->adopt(parsed.windowId, window->window());
}

} // namespace varnesk
