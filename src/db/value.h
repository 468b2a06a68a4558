#pragma once

#include <optional>
#include <utility>

namespace varnesk {

// One field of a companion: absent, or present with a value. For a nullable column T is a
// std::optional, so a present null (write NULL) differs from absent (leave the column alone).
template <typename T>
class Value
{
public:
    Value() = default;
    Value(T value) : m_value(std::move(value)) {}
    template <typename U>
        requires std::is_constructible_v<T, U &&> && (!std::is_same_v<std::decay_t<U>, Value>)
    Value(U &&value) : m_value(T(std::forward<U>(value)))
    {
    }

    static Value absent() { return Value(); }

    bool present() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }

private:
    std::optional<T> m_value;
};

} // namespace varnesk
