#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <optional>

namespace varnesk {

enum class LogLevel : int { All = 0, Fine = 500, Info = 800, Warning = 900 };

// A named logger of one component. Records below the root level are dropped before any text is
// built; the rest go through Qt's logging to the one handler that initLogger installs.
// Declare loggers as function-local statics or globals: the name must outlive the logger.
class Logger
{
public:
    explicit Logger(const char *name);

    const char *name() const { return m_category.categoryName(); }
    const QLoggingCategory &category() const { return m_category; }

    static bool enabled(LogLevel level);

    void fine(const QString &message) const;
    void info(const QString &message) const;
    void warning(const QString &message) const;
    void warning(const QString &message, const QString &error) const;
    void warning(const QString &message, const std::exception &error) const;
    void warning(const QString &message, std::exception_ptr error) const;
    void log(LogLevel level, const QString &message, const std::optional<QString> &error = {}) const;

private:
    QLoggingCategory m_category;
};

// Sets the root level and installs the handler that writes each record as one line on standard
// output, flushed at once: "LEVEL: yyyy-MM-dd hh:mm:ss.mmm[uuu]: Logger: message[ — error]".
void initLogger(LogLevel rootLevel);
LogLevel rootLogLevel();

// "-v" or "--verbose" anywhere among the arguments.
bool verboseRequested(const QStringList &arguments);

// The line for one record, without the newline. Microseconds appear only when not zero.
QString formatLogLine(LogLevel level, qint64 microsSinceEpoch, QStringView loggerName,
                      QStringView message);
QString logLevelName(LogLevel level);

} // namespace varnesk
