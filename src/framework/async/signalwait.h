#pragma once

#include "framework/async/signallatch.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <tuple>
#include <type_traits>

namespace varnesk {

namespace async_detail {

template<typename Signal>
struct SignalArguments;

template<typename C, typename... A>
struct SignalArguments<void (C::*)(A...)>
{
    using Tuple = std::tuple<std::remove_cvref_t<A>...>;
};

template<typename Tuple>
struct EmissionOf
{
    using Type = Tuple;
};

template<typename A>
struct EmissionOf<std::tuple<A>>
{
    using Type = A;
};

} // namespace async_detail

// What one emission of Signal carries: its only argument, or all of them as a tuple.
template<typename Signal>
using SignalEmission =
    typename async_detail::EmissionOf<typename async_detail::SignalArguments<Signal>::Tuple>::Type;

template<typename Take, typename Signal>
using TakenFrom = decltype(std::apply(std::declval<Take &>(),
                                      std::declval<typename async_detail::SignalArguments<Signal>::Tuple>()));

// Waits for the next emission of signal on object. take runs inside the emission, with the
// signal's arguments, while the object is alive; its answer is the result. None when the object
// is destroyed first, or the limit (if given) passes first. The waiting coroutine resumes from
// the event loop, never inside the emitting call. A bare qCoro(object, &signal) never resumes
// when the object dies before its queued wake-up is delivered, as an object that deletes itself
// on that very signal does.
template<typename T, typename Signal, typename Take>
QCoro::Task<std::optional<TakenFrom<Take, Signal>>> awaitSignal(
    T *object, Signal signal, std::optional<std::chrono::milliseconds> limit, Take take)
{
    std::optional<TakenFrom<Take, Signal>> result;
    if (!object)
        co_return result;
    async_detail::SignalLatch latch;
    QObject::connect(
        object, signal, &latch,
        [&result, &latch, &take](const auto &...arguments) {
            if (result)
                return;
            result.emplace(take(arguments...));
            latch.release();
        },
        Qt::DirectConnection);
    QObject::connect(object, &QObject::destroyed, &latch, &async_detail::SignalLatch::release);
    QTimer timer;
    if (limit) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &latch, &async_detail::SignalLatch::release);
        timer.start(*limit);
    }
    co_await qCoro(&latch, &async_detail::SignalLatch::released);
    co_return result;
}

// The same, answering the emission's arguments themselves.
template<typename T, typename Signal>
QCoro::Task<std::optional<SignalEmission<Signal>>> awaitSignal(
    T *object, Signal signal, std::optional<std::chrono::milliseconds> limit = std::nullopt)
{
    auto waiting = awaitSignal(object, signal, limit, [](const auto &...arguments) -> SignalEmission<Signal> {
        return SignalEmission<Signal>(arguments...);
    });
    co_return co_await std::move(waiting);
}

} // namespace varnesk
