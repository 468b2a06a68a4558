#include "framework/logger.h"

#include <QCoreApplication>
#include <QStringList>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    varnesk::initLogger(varnesk::verboseRequested(arguments) ? varnesk::LogLevel::All
                                                             : varnesk::LogLevel::Info);
    static const varnesk::Logger log("Startup");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        log.info(u"No display found: running on the offscreen platform"_s);
    log.info(u"Varnesk "_s + QStringLiteral(VARNESK_VERSION) + u" started"_s);
    return 0;
}
