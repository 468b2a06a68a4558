#pragma once

#include "framework/logger.h"

#include <qcoro/qcorotask.h>

namespace varnesk {

// Starts work nobody awaits. An exception that escapes the task is logged as a warning on log
// with `what` (QCoro would drop it silently). The logger must outlive the task: loggers are
// static objects.
void detached(QCoro::Task<void> task, const Logger &log, QString what = {});

template<typename T>
void detached(QCoro::Task<T> task, const Logger &log, QString what = {})
{
    detached([](QCoro::Task<T> inner) -> QCoro::Task<void> { co_await std::move(inner); }(std::move(task)), log,
             std::move(what));
}

} // namespace varnesk
