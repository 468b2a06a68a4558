#pragma once

#include "framework/async/completer.h"
#include "framework/errors.h"

#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace varnesk {

namespace async_detail {
QString timeoutText(std::chrono::milliseconds limit);

template<typename T>
QCoro::Task<void> settleInto(QCoro::Task<T> task, Completer<T> done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            done.complete();
        } else {
            done.complete(co_await std::move(task));
        }
    } catch (...) {
        done.completeError(std::current_exception());
    }
}
} // namespace async_detail

// A wait that never ends early: Qt's default coarse timers may fire up to 5% before their time,
// which matters where a peer sees the spacing (announcement bursts).
QCoro::Task<void> sleepPrecisely(std::chrono::milliseconds wait);

// Gives the task's result, or throws TimeoutException (with message, or "Timed out after N ms")
// when it has not finished within limit. A task cannot be stopped from outside: it runs on, and
// its late result or error is dropped unseen. Whatever it touches after a suspension must be
// guarded as always (QPointer / weak_ptr).
template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, QString message = {})
{
    Completer<T> done;
    auto result = done.future();
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [done, limit, message]() mutable {
        done.completeError(std::make_exception_ptr(
            TimeoutException(message.isEmpty() ? async_detail::timeoutText(limit) : message)));
    });
    timer.start(limit);
    auto running = async_detail::settleInto<T>(std::move(task), done);
    Q_UNUSED(running);
    co_await result.whenReady();
    co_return result.take();
}

} // namespace varnesk
