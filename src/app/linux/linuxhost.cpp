#include "app/linux/linuxhost.h"

#include "app/entrypoint.h"
#include "app/platformfacilities.h"
#include "i18n/localesettings.h"
#include "core/persistence/persistenceservice.h"
#include "db/sqlitedatabase.h"
#include "desktop/traycontroller.h"
#include "framework/heaptuning.h"
#include "framework/logger.h"
#include "framework/text.h"
#include "platform/applicationid.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("Startup");

EntryPoint::Options hostOptions()
{
    EntryPoint::Options options;
    options.selectDatabaseBinding = [] { selectSqliteBinding(); };
    options.initializePreferences = [] { return PersistenceService::initialize(LocaleSettings::instance()); };
    bool ok = false;
    const uint port = qEnvironmentVariable("VARNESK_INSTANCE_PORT").toUInt(&ok);
    if (ok && port > 0 && port <= 65535)
        options.instancePort = quint16(port);
    return options;
}

QCoro::Task<> start(EntryPoint &entry, QStringList arguments, std::function<void(EntryPoint &)> mainWindowStarted)
{
    try {
        switch (co_await entry.main(arguments)) {
        case EntryPoint::Result::OtherInstanceNotified:
            QCoreApplication::exit(0);
            break;
        case EntryPoint::Result::SecondaryWindowStarted:
            // Started on its own, the window has nobody else to show it.
            for (QWindow *window : QGuiApplication::topLevelWindows())
                window->show();
            break;
        case EntryPoint::Result::MainWindowStarted:
            if (mainWindowStarted)
                mainWindowStarted(entry);
            break;
        }
    } catch (...) {
        log.warning(u"Start-up failed"_s, std::current_exception());
        QCoreApplication::exit(1);
    }
}

int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(terminationPipe[1], &byte, 1);
    errno = saved;
}

// SIGTERM (the session ends, a service manager stops the program) and SIGINT end the event
// loop, so the process winds down normally and exits with code 0. It is exit(), not quit():
// quit() first asks the windows to close, which the main window answers by only hiding. The
// handler only wakes the loop through a pipe: nothing else is safe inside it.
void quitOnTerminationSignals(QCoreApplication &app)
{
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        log.warning(u"Termination signals are not handled: "_s
                    + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(terminationPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

} // namespace

QStringList entryArguments(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(decodeUtf8Strict(QByteArrayView(argv[i], qsizetype(std::strlen(argv[i]))))
                             .value_or(QString()));
    return arguments;
}

int runLinuxHost(int argc, char **argv, std::function<void(EntryPoint &)> mainWindowStarted)
{
    tuneHeapForStreaming();
    // Read before the application object, which takes its own options out of argv.
    const QStringList arguments = entryArguments(argc, argv);
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    const HeapTrimmer heapTrimmer;
    // The desktop files the windows under the desktop entry and shows the logo, the tray's, in
    // every size it holds.
    QGuiApplication::setDesktopFileName(applicationId);
    QGuiApplication::setWindowIcon(QIcon(TrayController::iconFile));
    // The main window quits explicitly; a secondary window started on its own ends the process.
    const bool secondary = !arguments.isEmpty() && arguments.first() == u"multi_window";
    QApplication::setQuitOnLastWindowClosed(secondary);
    registerPlatformFacilities(platformFacilities());
    quitOnTerminationSignals(app);
    // A secondary window sets up no logging of its own.
    if (noDisplay && !secondary) {
        initLogger(verboseRequested(arguments) ? LogLevel::All : LogLevel::Info);
        log.info(u"No display found: running on the offscreen platform"_s);
    }

    EntryPoint entry(hostOptions());
    QCoro::Task<> running;
    QTimer::singleShot(0, &app, [&] { running = start(entry, arguments, std::move(mainWindowStarted)); });
    return app.exec();
}

} // namespace varnesk
