#pragma once

#include "framework/provider/providercore.h"

#include <QHash>
#include <QObject>

namespace varnesk {

// A listen made from outside a recipe. Closing it, or destroying the handle, removes the
// listener; it does nothing once the provider or the container is gone.
class [[nodiscard]] Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::weak_ptr<provider_detail::Observer> observer);
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    ~Subscription();

    void close();
    bool active() const;

private:
    std::weak_ptr<provider_detail::Observer> m_observer;
};

// How a listener hears that a build of its provider failed.
using ListenErrorCallback = std::function<void(std::exception_ptr error)>;

// The handle a recipe or a notifier gets. It is a small value: coroutines take it by value and
// may keep it across co_await; after a rebuild or disposal mounted() is false, and watch, select,
// listen, read and the other operations then throw StateError (onDispose runs its callback at
// once instead). Inside a recipe, watch records a dependency (the recipe runs again when the
// value changes), select records one on a part compared by value, listen calls back on change
// without rebuilding, and read takes the current value without depending on it.
//
// A listener gets the last value it heard as previous (a service that is gone by then as null)
// and hears a failed build through onError; without onError the error is logged.

class Ref
{
public:
    Ref(std::weak_ptr<provider_detail::Element> element, quint64 generation, bool buildScoped);

    template<typename V>
    V watch(const TypedProvider<V> &provider) const;
    template<typename V, typename F>
    auto select(const TypedProvider<V> &provider, F &&selector) const;
    template<typename V>
    V read(const TypedProvider<V> &provider) const;
    template<typename V>
    void listen(const TypedProvider<V> &provider,
                std::function<void(const std::optional<V> &, const V &)> callback,
                bool fireImmediately = false, ListenErrorCallback onError = {}) const;

    // Notifiers and state holders of other providers (defined with them).
    template<typename P>
    auto notifier(const P &provider) const;
    template<typename P, typename T>
    void set(const P &provider, T value) const;

    void invalidate(const ProviderBase &provider) const;
    void invalidateSelf() const;
    // Runs when this build is discarded: before the next build, or on disposal.
    void onDispose(std::function<void()> callback) const;
    bool mounted() const;
    ProviderContainer &container() const;

private:
    provider_detail::Element &element() const;
    provider_detail::Element &buildElement() const;

    std::weak_ptr<provider_detail::Element> m_element;
    quint64 m_generation;
    bool m_buildScoped;
};

// The root scope: holds the value of every provider read through it. A value is built on first
// read and cached; a change of what it watches marks it stale, and the next read rebuilds it at
// once (reads pull). At the end of the event-loop turn one pass brings every stale value up to
// date in dependency order, each exactly once, then calls listeners whose part differs and
// disposes unobserved auto-dispose values (without rebuilding them first; a pending
// providerFuture counts as an observer). A rebuild runs the onDispose callbacks of the build it
// discards, drops a service (a std::shared_ptr value), then runs the recipe, so the old service
// is destroyed before its successor is made unless something else still holds it. Disposal
// runs the build's onDispose callbacks, then drops the value (a coroutine holding a shared_ptr
// to a service keeps it alive, unmounted). Destroying the container disposes everything,
// dependents before their dependencies.
class ProviderContainer
{
public:
    explicit ProviderContainer(std::vector<ProviderOverride> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    template<typename V>
    V read(const TypedProvider<V> &provider);
    template<typename V>
    Subscription listen(const TypedProvider<V> &provider,
                        std::function<void(const std::optional<V> &, const V &)> callback,
                        bool fireImmediately = false, ListenErrorCallback onError = {});
    template<typename V, typename F, typename S>
    Subscription listenSelect(const TypedProvider<V> &provider, F &&selector,
                              std::function<void(const std::optional<S> &, const S &)> callback,
                              ListenErrorCallback onError = {});
    // A listener that ends when context is destroyed (or with the container).
    template<typename V>
    void listen(const TypedProvider<V> &provider, QObject *context,
                std::function<void(const std::optional<V> &, const V &)> callback,
                bool fireImmediately = false, ListenErrorCallback onError = {});

    template<typename P>
    auto notifier(const P &provider);
    template<typename P, typename T>
    void set(const P &provider, T value);

    // Forces a rebuild: the next read, or the pass at the end of this turn, builds it again.
    void invalidate(const ProviderBase &provider);
    bool exists(const ProviderBase &provider) const;
    // True until the pass queued by a change has run.
    bool hasPendingPass() const { return m_passPending; }

    // The machinery the templates use.
    provider_detail::Element &mount(const ProviderBase &provider);
    provider_detail::Element &fresh(const ProviderBase &provider);
    void refresh(provider_detail::Element &element);
    void addWatch(provider_detail::Element &dependent, provider_detail::Element &source,
                  std::shared_ptr<provider_detail::Observer> observer);
    std::weak_ptr<provider_detail::Observer>
    addListener(provider_detail::Element &source, std::shared_ptr<provider_detail::Observer> observer,
                bool fireImmediately);
    void removeObserver(provider_detail::Observer &observer);
    void markStale(provider_detail::Element &element);
    void schedulePass();
    void invalidateElement(provider_detail::Element &element);
    void addDisposer(provider_detail::Element &element, quint64 generation, std::function<void()> callback);

private:
    void build(provider_detail::Element &element);
    void teardown(provider_detail::Element &element);
    void dispose(provider_detail::Element &element);
    void runPass();
    void disposeUnobserved();
    // An auto-disposed value that nothing watches, listens to or awaits.
    static bool unobserved(const provider_detail::Element &element);
    // One the end-of-turn pass is going to dispose: unobserved, or watched only by such values.
    // The pass does not rebuild it.
    static bool doomed(const provider_detail::Element &element);

    QHash<const ProviderBase *, std::shared_ptr<const ProviderBase>> m_overrides;
    QHash<const ProviderBase *, provider_detail::Element *> m_index;
    std::vector<std::shared_ptr<provider_detail::Element>> m_elements; // in mount order
    std::unique_ptr<QObject> m_context; // target of the queued pass and of context listens
    bool m_passPending = false;
    bool m_closing = false;
};

template<typename V>
V Ref::watch(const TypedProvider<V> &provider) const
{
    auto &self = buildElement();
    auto &source = static_cast<provider_detail::ValueElement<V> &>(self.container.fresh(provider));
    self.container.addWatch(self, source, std::make_shared<provider_detail::WatchObserver<V>>());
    return *source.get();
}

template<typename V, typename F>
auto Ref::select(const TypedProvider<V> &provider, F &&selector) const
{
    using S = std::decay_t<std::invoke_result_t<F, const V &>>;
    auto &self = buildElement();
    auto &source = static_cast<provider_detail::ValueElement<V> &>(self.container.fresh(provider));
    auto observer = std::make_shared<provider_detail::SelectObserver<V, S>>(
        [selector](const V &v) -> S { return std::invoke(selector, v); });
    self.container.addWatch(self, source, std::move(observer));
    const auto value = source.get();
    return S(std::invoke(selector, *value));
}

template<typename V>
V Ref::read(const TypedProvider<V> &provider) const
{
    return element().container.read(provider);
}

template<typename V>
void Ref::listen(const TypedProvider<V> &provider,
                 std::function<void(const std::optional<V> &, const V &)> callback,
                 bool fireImmediately, ListenErrorCallback onError) const
{
    auto &self = buildElement();
    auto &source = self.container.fresh(provider);
    auto observer = std::make_shared<provider_detail::SelectObserver<V, V>>(
        [](const V &v) { return v; }, std::move(callback), std::move(onError));
    self.ownListens.push_back(self.container.addListener(source, std::move(observer), fireImmediately));
}

template<typename V>
V ProviderContainer::read(const TypedProvider<V> &provider)
{
    return *static_cast<provider_detail::ValueElement<V> &>(fresh(provider)).get();
}

template<typename V>
Subscription ProviderContainer::listen(const TypedProvider<V> &provider,
                                       std::function<void(const std::optional<V> &, const V &)> callback,
                                       bool fireImmediately, ListenErrorCallback onError)
{
    auto observer = std::make_shared<provider_detail::SelectObserver<V, V>>(
        [](const V &v) { return v; }, std::move(callback), std::move(onError));
    return Subscription(addListener(fresh(provider), std::move(observer), fireImmediately));
}

template<typename V, typename F, typename S>
Subscription ProviderContainer::listenSelect(const TypedProvider<V> &provider, F &&selector,
                                             std::function<void(const std::optional<S> &, const S &)> callback,
                                             ListenErrorCallback onError)
{
    auto observer = std::make_shared<provider_detail::SelectObserver<V, S>>(
        [selector](const V &v) -> S { return std::invoke(selector, v); }, std::move(callback), std::move(onError));
    return Subscription(addListener(fresh(provider), std::move(observer), false));
}

template<typename V>
void ProviderContainer::listen(const TypedProvider<V> &provider, QObject *context,
                               std::function<void(const std::optional<V> &, const V &)> callback,
                               bool fireImmediately, ListenErrorCallback onError)
{
    auto observer = std::make_shared<provider_detail::SelectObserver<V, V>>(
        [](const V &v) { return v; }, std::move(callback), std::move(onError));
    auto weak = addListener(fresh(provider), std::move(observer), fireImmediately);
    QObject::connect(context, &QObject::destroyed, m_context.get(), [this, weak] {
        if (auto o = weak.lock())
            removeObserver(*o);
    });
}

} // namespace varnesk
