/*
 * Builds the default timeout message and offers a sleep on a precise single-shot timer.
 */
#include "framework/async/timeout.h"

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace async_detail {

QString timeoutText(std::chrono::milliseconds limit)
{
    return u"Timed out after %1 ms"_s.arg(limit.count());
}

} // namespace async_detail

QCoro::Task<void> sleepPrecisely(std::chrono::milliseconds wait)
{
    // Lives in the coroutine frame, so it keeps running while the coroutine is suspended.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(wait);
    auto timeout = qCoro(timer).waitForTimeout();
    co_await std::move(timeout);
}

} // namespace varnesk
