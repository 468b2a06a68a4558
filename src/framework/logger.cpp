/*
 * Filters log records by one process-wide root level and writes them as lines to standard output.
 * The Logger methods end in log(), which drops low records, appends the error text and hands the
 * rest to Qt under the logger's category; once initLogger has run, Qt passes them to writeLine.
 * Messages sent straight to Qt's logging arrive there too, so writeLine tests the level again.
 */
#include "framework/logger.h"

#include "framework/errors.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Atomic, as threads may log while initLogger stores a level. With Info (800), Fine (500) is
// dropped and Warning (900) passes.
std::atomic<int> g_rootLevel{int(LogLevel::Info)};

LogLevel levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LogLevel::Fine;
    case QtInfoMsg:
        return LogLevel::Info;
    // Takes critical and fatal messages too, since LogLevel has nothing above Warning.
    default:
        return LogLevel::Warning;
    }
}

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void writeLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const LogLevel level = levelOf(type);
    if (int(level) < g_rootLevel.load())
        return;
    const char *name = context.category ? context.category : "default";
    const QByteArray line =
        (formatLogLine(level, nowMicros(), QString::fromUtf8(name), message) + u'\n').toUtf8();
    // The line is complete before the lock is taken, so threads wait only for the write and flush,
    // and lines never mix.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

// QtDebugMsg enables every severity of the category by default, leaving the choice to the root
// level; Qt's filter rules can still silence it.
Logger::Logger(const char *name)
    : m_category(name, QtDebugMsg)
{
}

bool Logger::enabled(LogLevel level)
{
    return int(level) >= g_rootLevel.load();
}

void Logger::fine(const QString &message) const
{
    log(LogLevel::Fine, message);
}

void Logger::info(const QString &message) const
{
    log(LogLevel::Info, message);
}

void Logger::warning(const QString &message) const
{
    log(LogLevel::Warning, message);
}

void Logger::warning(const QString &message, const QString &error) const
{
    log(LogLevel::Warning, message, error);
}

void Logger::warning(const QString &message, const std::exception &error) const
{
    log(LogLevel::Warning, message, errorText(error));
}

void Logger::warning(const QString &message, std::exception_ptr error) const
{
    log(LogLevel::Warning, message, errorText(error));
}

void Logger::log(LogLevel level, const QString &message, const std::optional<QString> &error) const
{
    if (!enabled(level))
        return;
    const QString text = error ? message + u" — "_s + *error : message;
    QMessageLogger logger(nullptr, 0, nullptr, m_category.categoryName());
    switch (level) {
    case LogLevel::All:
    case LogLevel::Fine:
        // noquote() keeps QDebug from quoting and escaping the text. A record of level All travels
        // as a debug message, so writeLine prints it as FINE.
        logger.debug(m_category).noquote() << text;
        break;
    case LogLevel::Info:
        logger.info(m_category).noquote() << text;
        break;
    case LogLevel::Warning:
        logger.warning(m_category).noquote() << text;
        break;
    }
}

void initLogger(LogLevel rootLevel)
{
    // Stored first, so the handler already meets the new level on its first message.
    g_rootLevel.store(int(rootLevel));
    qInstallMessageHandler(writeLine);
}

LogLevel rootLogLevel()
{
    return LogLevel(g_rootLevel.load());
}

bool verboseRequested(const QStringList &arguments)
{
    // Whole arguments are compared, so "-vv" does not count.
    return arguments.contains(u"-v"_s) || arguments.contains(u"--verbose"_s);
}

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::All:
        return u"ALL"_s;
    case LogLevel::Fine:
        return u"FINE"_s;
    case LogLevel::Info:
        return u"INFO"_s;
    case LogLevel::Warning:
        return u"WARNING"_s;
    }
    return u"INFO"_s;
}

QString formatLogLine(LogLevel level, qint64 microsSinceEpoch, QStringView loggerName,
                      QStringView message)
{
    // 1700000000123456 splits into 1700000000 seconds and 123456 microseconds, printed as .123
    // followed by 456; a remainder of 123000 ends at .123, and 5 gives .000005.
    const std::time_t seconds = std::time_t(microsSinceEpoch / 1000000);
    const int micros = int(microsSinceEpoch % 1000000);
    std::tm local{};
    // Fills our own struct: writeLine formats outside its lock, where localtime's shared buffer
    // could be overwritten by another thread.
    localtime_r(&seconds, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  micros / 1000);
    QString time = QString::fromLatin1(stamp);
    if (micros % 1000 != 0)
        time += QString::asprintf("%03d", micros % 1000);
    return logLevelName(level) + u": "_s + time + u": "_s + loggerName + u": "_s + message;
}

} // namespace varnesk
