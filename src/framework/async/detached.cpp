#include "framework/async/detached.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
QCoro::Task<void> runDetached(QCoro::Task<void> task, const Logger *log, QString what)
{
    const QString message = what.isEmpty() ? u"Background task failed"_s : what;
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        log->warning(message, error);
    } catch (...) {
        log->warning(message, u"unknown error"_s);
    }
}
} // namespace

void detached(QCoro::Task<void> task, const Logger &log, QString what)
{
    // The frame outlives the dropped handle and frees itself when it ends.
    auto running = runDetached(std::move(task), &log, std::move(what));
    Q_UNUSED(running);
}

} // namespace varnesk
