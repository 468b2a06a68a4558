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

// What an element or an observer remembers of a value it saw, to tell whether a later value
// differs. A plain value is kept (shared with the element, not copied). A service, held as a
// std::shared_ptr, is kept weakly: remembering it must not keep it alive once its provider
// dropped it, and the weak reference still tells it apart from a successor at the same address.
template<typename T>
class Memory
{
public:
    // Whether a rebuild drops the value before the recipe runs again.
    static constexpr bool dropsOnRebuild = false;

    void remember(std::shared_ptr<const T> box) { m_box = std::move(box); }
    void remember(const T &value) { m_box = std::make_shared<const T>(value); }
    void forget() { m_box.reset(); }
    bool empty() const { return !m_box; }
    bool holds(const std::shared_ptr<const T> &box) const
    {
        return box == m_box || (box && m_box && sameValue(*box, *m_box));
    }
    bool holds(const T &value) const { return m_box && sameValue(*m_box, value); }
    std::optional<T> recall() const { return m_box ? std::optional<T>(*m_box) : std::nullopt; }

private:
    std::shared_ptr<const T> m_box;
};

template<typename S>
class Memory<std::shared_ptr<S>>
{
public:
    using T = std::shared_ptr<S>;
    static constexpr bool dropsOnRebuild = true;

    void remember(const std::shared_ptr<const T> &box)
    {
        if (box)
            remember(*box);
        else
            forget();
    }
    void remember(const T &value)
    {
        m_weak = value;
        m_null = !value;
        m_set = true;
    }
    void forget()
    {
        m_weak.reset();
        m_set = false;
    }
    bool empty() const { return !m_set; }
    bool holds(const std::shared_ptr<const T> &box) const { return box ? holds(*box) : !m_set; }
    bool holds(const T &value) const { return m_set && (value ? m_weak.lock() == value : m_null); }
    // A service that is gone by now is recalled as null.
    std::optional<T> recall() const { return m_set ? std::optional<T>(m_weak.lock()) : std::nullopt; }

private:
    std::weak_ptr<S> m_weak;
    bool m_null = false;
    bool m_set = false;
};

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
    // Before the recipe runs again: drops a service, so that it is gone before its successor
    // starts (what it still holds, a port or a file, is free by then).
    virtual void release() {}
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
    bool tearingDown = false; // while the discarded build's onDispose callbacks run
    bool disposed = false;
    int awaiters = 0; // pending providerFuture calls; they keep an auto-disposed value alive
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

    // Publishes only a value that differs from the current one (or, after a rebuild dropped a
    // service, from the service dropped).
    void publish(V next)
    {
        if (!error && value && sameValue(*value, next))
            return;
        auto box = std::make_shared<const V>(std::move(next));
        const bool kept = !error && !value && m_dropped.holds(box);
        m_dropped.forget();
        value = std::move(box);
        if (kept)
            return;
        error = nullptr;
        valueChanged();
    }

    // How a notifier's setState lands; asynchronous elements also wake their waiters.
    virtual void assign(V next) { publish(std::move(next)); }

    void publishError(std::exception_ptr e)
    {
        value.reset();
        m_dropped.forget();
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

    // The current value; the pointer stays valid when the value is replaced.
    std::shared_ptr<const V> get() const
    {
        rethrowError();
        if (!value)
            throwUnbuilt();
        return value;
    }

    void release() override
    {
        if constexpr (Memory<V>::dropsOnRebuild) {
            m_dropped.remember(value);
            value.reset();
        }
    }

    void clear() override
    {
        value.reset();
        m_dropped.forget();
    }

    std::shared_ptr<const V> value;

private:
    Memory<V> m_dropped;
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
        return !m_seen.holds(s.value);
    }
    void accept() override
    {
        m_seen.remember(src().value);
        m_seenError = src().error;
    }

private:
    const ValueElement<V> &src() const { return static_cast<const ValueElement<V> &>(*source); }
    Memory<V> m_seen;
    std::exception_ptr m_seenError;
};

// Where the error of a listener that has no error callback goes.
void reportUnheardError(const Element &source, std::exception_ptr error);

// Watches or listens to one part S of a value; with a callback it is a listener. A listener
// hears a failed build through its error callback, and keeps the last value it heard across
// the error: that is the previous value it gets next.
template<typename V, typename S>
class SelectObserver : public Observer
{
public:
    using Select = std::function<S(const V &)>;
    using Callback = std::function<void(const std::optional<S> &previous, const S &next)>;
    using ErrorCallback = std::function<void(std::exception_ptr error)>;

    SelectObserver(Select select, Callback callback = {}, ErrorCallback onError = {})
        : m_select(std::move(select)), m_callback(std::move(callback)), m_onError(std::move(onError))
    {
    }

    bool changed() const override
    {
        const auto &s = src();
        if (s.error || m_seenError)
            return s.error != m_seenError;
        if (!s.value)
            return !m_seen.empty();
        return !m_seen.holds(m_select(*s.value));
    }
    void accept() override
    {
        const auto &s = src();
        m_seenError = s.error;
        if (s.value)
            m_seen.remember(m_select(*s.value));
        else if (!s.error)
            m_seen.forget();
    }
    void deliver() override
    {
        if (!changed())
            return;
        const auto &s = src();
        if (s.error) {
            m_seenError = s.error;
            if (m_onError)
                m_onError(s.error);
            else
                reportUnheardError(s, s.error);
            return;
        }
        if (!s.value)
            return;
        S next = m_select(*s.value);
        const auto previous = m_seen.recall();
        m_seen.remember(next);
        m_seenError = nullptr;
        if (m_callback)
            m_callback(previous, next);
    }

private:
    const ValueElement<V> &src() const { return static_cast<const ValueElement<V> &>(*source); }
    Select m_select;
    Callback m_callback;
    ErrorCallback m_onError;
    Memory<S> m_seen;
    std::exception_ptr m_seenError;
};

// Keeps an auto-disposed element alive while a providerFuture call waits on it.
class AwaiterHold
{
public:
    explicit AwaiterHold(Element &element);
    ~AwaiterHold();
    AwaiterHold(const AwaiterHold &) = delete;
    AwaiterHold &operator=(const AwaiterHold &) = delete;

private:
    std::weak_ptr<Element> m_element;
};

} // namespace provider_detail
} // namespace varnesk
