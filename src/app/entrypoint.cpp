#include "app/entrypoint.h"

#include "app/qmlroot.h"
#include "app/secondarywindow.h"
#include "desktop/multiwindow.h"
#include "desktop/singleinstance.h"
#include "desktop/windowcontrol.h"
#include "features/providerscope.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("Startup");

constexpr QSize mainWindowSize(560, 720);

QString millis(const QElapsedTimer &clock)
{
    return QString::number(clock.elapsed()) + u" ms"_s;
}

} // namespace

void applyMainWindowOptions(WindowControl &window)
{
    window.setTitleBarStyleNormal();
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

EntryPoint::EntryPoint(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_windowControl(std::make_unique<WindowControl>())
    , m_multiWindow(std::make_unique<MultiWindow>(
          [this](QStringList arguments) { startSecondaryWindow(arguments); }))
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

    m_singleInstance = std::make_unique<SingleInstance>(
        [control = m_windowControl.get()] { control->activate(); }, m_options.instanceHost,
        m_options.instancePort);
    if (co_await m_singleInstance->acquire() == SingleInstance::Outcome::OtherInstanceNotified)
        co_return Result::OtherInstanceNotified;

    co_await bootstrap(arguments);

    connect(m_mainWindow.get(), &QQuickWindow::frameSwapped, this, &EntryPoint::logFirstFrame,
            Qt::SingleShotConnection);
    startViewTree();
    co_return Result::MainWindowStarted;
}

QCoro::Task<> EntryPoint::bootstrap(QStringList arguments)
{
    QElapsedTimer clock;
    clock.start();
    initLogger(verboseRequested(arguments) ? LogLevel::All : LogLevel::Info);

    log.info(u"Preferences and identity ready in "_s + millis(clock));

    m_mainWindow = std::make_unique<QQuickWindow>();
    m_windowControl->attach(m_mainWindow.get());
    applyMainWindowOptions(*m_windowControl);
    m_windowControl->show();
    // The desktop shell will answer close requests; until it does, closing quits.
    m_windowControl->setPreventClose(true);
    connect(m_windowControl.get(), &WindowControl::closeRequested, qApp, &QCoreApplication::quit);

    log.info(u"Bootstrap ready in "_s + millis(clock));
    co_return;
}

void EntryPoint::startViewTree()
{
    m_scope = std::make_unique<ProviderContainer>();
    m_engine = std::make_unique<QQmlEngine>();
    setProviderScope(*m_engine, m_scope.get());
    m_rootItem = createQmlRoot(*m_engine, *m_mainWindow, u"MyApp.qml"_s);
}

void EntryPoint::logFirstFrame()
{
    log.info(u"First frame rendered in "_s + millis(m_mainClock));
}

void EntryPoint::startSecondaryWindow(const QStringList &arguments)
{
    const auto parsed = SecondaryWindowArguments::parse(arguments);
    auto *window = new SecondaryWindow(parsed, this);
    m_multiWindow->adopt(parsed.windowId, window->window());
}

} // namespace varnesk
