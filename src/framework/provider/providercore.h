#pragma once

#include <QtGlobal>
#include <QString>

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace varnesk {

class ProviderContainer;
class Ref;

// KeepAlive values live until the container ends; AutoDispose ones are disposed at the end of an
// event-loop turn in which nothing watches or listens to them any more.
enum class Lifetime { KeepAlive, AutoDispose };

namespace provider_detail {
class Element;
}

// A named recipe. Its identity is its address, so providers are declared once (globals or family
// members) and never copied. A subclass MUST create elements of one and the same class for the
// provider and for any override of it.
class ProviderBase
{
public:
    ProviderBase(QString name, Lifetime lifetime);
    virtual ~ProviderBase();
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    const QString &name() const { return m_name; }
    Lifetime lifetime() const { return m_lifetime; }

    virtual std::shared_ptr<provider_detail::Element> createElement(ProviderContainer &container,
                                                                    const ProviderBase &key) const = 0;

private:
    QString m_name;
    Lifetime m_lifetime;
};

// A provider whose value has type V: what read, watch and listen hand out.
template<typename V>
class TypedProvider : public ProviderBase
{
public:
    using Value = V;
    using ProviderBase::ProviderBase;
};

// Replaces the recipe of one provider in a container (the root scope).
struct ProviderOverride
{
    const ProviderBase *target = nullptr;
    std::shared_ptr<const ProviderBase> replacement;
};

namespace provider_detail {

template<typename T>
bool sameValue(const T &a, const T &b)
{
    if constexpr (std::equality_comparable<T>)
        return a == b;
    else
        return false;
}

// One edge out of an element: a dependent's watch, or a listener. It remembers what it last
// saw, so a value that changed and changed back before anyone looked counts as unchanged.
class Observer
{
public:
    virtual ~Observer();
    virtual bool changed() const = 0;
    virtual void accept() = 0;
    // Listeners call back here when changed; watches do nothing.
    virtual void deliver() {}

    Element *source = nullptr;
    Element *dependent = nullptr; // null for a listener
};

// The live state of one provider in one container. Owned by the container; Refs and observers
// reach it through weak pointers, so a coroutine that outlives it finds it gone.
class Element : public std::enable_shared_from_this<Element>
{
public:
    enum class Status { Fresh, Check, Dirty };

    Element(ProviderContainer &container, const ProviderBase &key);
    virtual ~Element();

    // Runs the recipe; a subclass publishes the value or the error.
    virtual void build(const Ref &ref) = 0;
    // Drops the value and anything the element owns (a notifier), on disposal.
    virtual void clear() = 0;

    // Called after the value or error differs: dependents need a check, listeners a delivery.
    void valueChanged();
    void setError(std::exception_ptr error);
    void rethrowError() const;
    [[noreturn]] void throwUnbuilt() const;

    ProviderContainer &container;
    const ProviderBase &key;
    Status status = Status::Dirty;
    bool building = false;
    bool disposed = false;
    quint64 generation = 0;
    std::exception_ptr error;
    std::vector<std::shared_ptr<Observer>> observers;
    std::vector<std::weak_ptr<Observer>> dependencies; // this element's watches, in build order
    std::vector<std::weak_ptr<Observer>> ownListens;   // listens made by the current build
    std::vector<std::function<void()>> disposers;
};

template<typename V>
class ValueElement : public Element
{
public:
    using Element::Element;

    // Publishes only a value that differs from the current one.
    void publish(V next)
    {
        if (!error && value && sameValue(*value, next))
            return;
        value = std::make_shared<const V>(std::move(next));
        error = nullptr;
        valueChanged();
    }

    // How a notifier's setState lands; asynchronous elements also wake their waiters.
    virtual void assign(V next) { publish(std::move(next)); }

    void publishError(std::exception_ptr e)
    {
        value.reset();
        setError(std::move(e));
    }

    template<typename F>
    void publishFrom(F &&recipe)
    {
        try {
            publish(recipe());
        } catch (...) {
            publishError(std::current_exception());
        }
    }

    const V &get() const
    {
        rethrowError();
        if (!value)
            throwUnbuilt();
        return *value;
    }

    void clear() override { value.reset(); }

    std::shared_ptr<const V> value;
};

template<typename V>
class WatchObserver : public Observer
{
public:
    bool changed() const override
    {
        const auto &s = src();
        if (s.error || m_seenError)
            return s.error != m_seenError;
        if (s.value == m_seen)
            return false;
        return !s.value || !m_seen || !sameValue(*s.value, *m_seen);
    }
    void accept() override
    {
        m_seen = src().value;
        m_seenError = src().error;
    }

private:
    const ValueElement<V> &src() const { return static_cast<const ValueElement<V> &>(*source); }
    std::shared_ptr<const V> m_seen;
    std::exception_ptr m_seenError;
};

// Watches or listens to one part S of a value; with a callback it is a listener.
template<typename V, typename S>
class SelectObserver : public Observer
{
public:
    using Select = std::function<S(const V &)>;
    using Callback = std::function<void(const std::optional<S> &previous, const S &next)>;

    SelectObserver(Select select, Callback callback = {})
        : m_select(std::move(select)), m_callback(std::move(callback))
    {
    }

    bool changed() const override
    {
        const auto &s = src();
        if (s.error || m_seenError)
            return s.error != m_seenError;
        if (!s.value || !m_seen)
            return bool(s.value) != bool(m_seen);
        return !sameValue(m_select(*s.value), *m_seen);
    }
    void accept() override
    {
        const auto &s = src();
        m_seenError = s.error;
        if (s.value)
            m_seen = m_select(*s.value);
        else
            m_seen.reset();
    }
    void deliver() override
    {
        if (!changed())
            return;
        auto previous = m_seen;
        accept();
        if (m_seen && m_callback)
            m_callback(previous, *m_seen);
    }

private:
    const ValueElement<V> &src() const { return static_cast<const ValueElement<V> &>(*source); }
    Select m_select;
    Callback m_callback;
    std::optional<S> m_seen;
    std::exception_ptr m_seenError;
};

} // namespace provider_detail
} // namespace varnesk
