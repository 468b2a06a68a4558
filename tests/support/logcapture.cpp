#include "support/logcapture.h"

#include "framework/logger.h"

#include <QMutex>

#include <optional>

namespace varnesk::test {

namespace {

QMutex mutex;
QList<LogCapture::Line> captured;
QtMessageHandler previous = nullptr;
// The handler before the first capture (the test framework's), put back after the last one, so
// that a test's expected messages are seen again once its capture ended.
QtMessageHandler outer = nullptr;
int active = 0;

void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&mutex);
        captured.append({type, QString::fromUtf8(context.category ? context.category : "default"), message});
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&mutex);
    if (active++ == 0) {
        captured.clear();
        outer = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(outer);
        // FINE lines are what a test most often looks for.
        initLogger(LogLevel::All);
        previous = qInstallMessageHandler(record);
    }
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&mutex);
    if (--active == 0)
        qInstallMessageHandler(outer);
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return captured;
}

int LogCapture::count(const QString &logger, const QString &prefix, std::optional<QtMsgType> type) const
{
    int n = 0;
    for (const Line &line : lines()) {
        if (line.logger == logger && line.text.startsWith(prefix) && (!type || line.type == *type))
            ++n;
    }
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    captured.clear();
}

} // namespace varnesk::test
