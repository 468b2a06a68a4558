#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace varnesk::test {

// QCoro::waitFor loses an exception that escapes the task and then waits for ever; this runs
// the task to its end the same way and gives its value, or throws its error here.
template<typename T>
T awaitResult(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr *e) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                *e = std::current_exception();
            }
        }(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        QCoro::waitFor([](QCoro::Task<T> t, std::optional<T> *v, std::exception_ptr *e) -> QCoro::Task<void> {
            try {
                v->emplace(co_await std::move(t));
            } catch (...) {
                *e = std::current_exception();
            }
        }(std::move(task), &value, &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

template<typename T>
T awaitResult(QCoro::Task<T> &task)
{
    return awaitResult(std::move(task));
}

} // namespace varnesk::test
