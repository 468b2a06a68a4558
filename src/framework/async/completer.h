#pragma once

#include "framework/async/waitqueue.h"
#include "framework/errors.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace varnesk {

namespace async_detail {

template<typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template<typename T>
struct CompleterState
{
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    WaitQueue waiters;
    bool done() const { return value.has_value() || error; }
};

template<typename T>
struct CompleterWriter
{
    CompleterWriter() : state(std::make_shared<CompleterState<T>>()) {}
    CompleterWriter(const CompleterWriter &) = delete;
    CompleterWriter &operator=(const CompleterWriter &) = delete;

    std::shared_ptr<CompleterState<T>> state;
    ~CompleterWriter()
    {
        if (!state->done()) {
            state->error = std::make_exception_ptr(StateError(QStringLiteral("The operation was abandoned")));
            state->waiters.resumeAll();
        }
    }
};

} // namespace async_detail

// The reading side of a Completer: any number of coroutines may co_await it, before or after it
// completed; each gets a copy of the value (or the error rethrown). Waiters resume from the
// event loop, in the order they started waiting.
template<typename T>
class SharedFuture
{
public:
    explicit SharedFuture(std::shared_ptr<async_detail::CompleterState<T>> state) : m_state(std::move(state)) {}

    bool isReady() const { return m_state->done(); }

    auto operator co_await() const
    {
        struct Awaiter
        {
            std::shared_ptr<async_detail::CompleterState<T>> state;
            bool await_ready() const noexcept { return state->done(); }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.add(handle); }
            T await_resume() const
            {
                if (state->error)
                    std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>)
                    return *state->value;
            }
        };
        return Awaiter{m_state};
    }

    // Waits without taking the value (for move-only values, read with take()).
    auto whenReady() const
    {
        struct Awaiter
        {
            std::shared_ptr<async_detail::CompleterState<T>> state;
            bool await_ready() const noexcept { return state->done(); }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.add(handle); }
            void await_resume() const noexcept {}
        };
        return Awaiter{m_state};
    }

    // Moves the value out once it is ready; for a single consumer of a move-only value.
    T take()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }

private:
    std::shared_ptr<async_detail::CompleterState<T>> m_state;
};

// Completes once, with a value or an error; later completions are ignored (and reported by the
// false return). Copies share one state. When the last copy goes away without completing, the
// waiters get a StateError instead of waiting for ever.
template<typename T>
class Completer
{
public:
    Completer() : m_writer(std::make_shared<async_detail::CompleterWriter<T>>()) {}

    template<typename U = T>
        requires(!std::is_void_v<U>)
    bool complete(U value)
    {
        if (isCompleted())
            return false;
        state().value.emplace(std::move(value));
        state().waiters.resumeAll();
        return true;
    }

    template<typename U = T>
        requires std::is_void_v<U>
    bool complete()
    {
        if (isCompleted())
            return false;
        state().value.emplace();
        state().waiters.resumeAll();
        return true;
    }

    bool completeError(std::exception_ptr error)
    {
        if (isCompleted())
            return false;
        state().error = std::move(error);
        state().waiters.resumeAll();
        return true;
    }

    bool isCompleted() const { return m_writer->state->done(); }
    SharedFuture<T> future() const { return SharedFuture<T>(m_writer->state); }

private:
    async_detail::CompleterState<T> &state() { return *m_writer->state; }
    std::shared_ptr<async_detail::CompleterWriter<T>> m_writer;
};

} // namespace varnesk
