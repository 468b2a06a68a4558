#pragma once

#include "framework/errors.h"

#include <concepts>
#include <exception>
#include <optional>

namespace varnesk {

// The state of an asynchronous provider: loading, data or error. While a provider reloads, or
// after a reload failed, the value of its last success stays readable beside the flag or the
// error (hasValue() with isLoading() or hasError()).
template<typename T>
class AsyncValue
{
public:
    AsyncValue() = default; // loading, no value yet

    static AsyncValue loading() { return {}; }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v.m_loading = false;
        v.m_value.emplace(std::move(value));
        return v;
    }
    static AsyncValue error(std::exception_ptr error)
    {
        AsyncValue v;
        v.m_loading = false;
        v.m_error = std::move(error);
        return v;
    }

    bool isLoading() const { return m_loading; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return m_error != nullptr; }
    // On a temporary (a notifier's state()) these return copies, so nothing refers into it.
    const std::optional<T> &value() const & { return m_value; }
    std::optional<T> value() && { return std::move(m_value); }
    std::exception_ptr error() const { return m_error; }

    // The value; the error rethrown when there is one, a StateError while loading without one.
    const T &requireValue() const &
    {
        check();
        return *m_value;
    }
    T requireValue() &&
    {
        check();
        return std::move(*m_value);
    }

    // A loading or error state that keeps the value of previous.
    AsyncValue withPrevious(const AsyncValue &previous) const
    {
        AsyncValue v = *this;
        if (!v.m_value && (m_loading || m_error) && previous.m_value)
            v.m_value = previous.m_value;
        return v;
    }

    bool operator==(const AsyncValue &other) const
    {
        if (m_loading != other.m_loading || m_error != other.m_error || hasValue() != other.hasValue())
            return false;
        if (!hasValue())
            return true;
        if constexpr (std::equality_comparable<T>)
            return *m_value == *other.m_value;
        else
            return false;
    }

private:
    void check() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
        if (!m_value)
            throw StateError(QStringLiteral("The value is still loading"));
    }

    bool m_loading = true;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

} // namespace varnesk
