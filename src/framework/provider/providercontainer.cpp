/*
 * Keeps a graph of cached values: elements are the nodes, and each observer is an edge from a
 * source to a dependent element or to an outside listener. A change travels outwards as status
 * marks, Check for "something upstream may differ" and Dirty for "must rebuild", while values are
 * recomputed through refresh, by a read or by the queued pass. The container's element list and
 * the sources' observer lists hold shared pointers; dependents and Subscription handles hold weak
 * ones, so erasing an observer from its source ends the link. Build and disposal both go through
 * teardown, which ends the previous build before anything new happens.
 */
#include "framework/provider/providercontainer.h"

#include "framework/errors.h"
#include "framework/logger.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("Providers");

template<typename T>
void eraseFrom(std::vector<T> &items, const auto &pred)
{
    items.erase(std::remove_if(items.begin(), items.end(), pred), items.end());
}

// Sets a flag for the length of a scope, also when it is left by an exception.
struct FlagScope
{
    // Leaves the flag false at the end rather than at its former value, so two scopes on the same
    // flag must not nest.
    explicit FlagScope(bool &flag) : flag(flag) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;
    bool &flag;
};
} // namespace

ProviderBase::ProviderBase(QString name, Lifetime lifetime) : m_name(std::move(name)), m_lifetime(lifetime) {}
ProviderBase::~ProviderBase() = default;

namespace provider_detail {

Observer::~Observer() = default;

Element::Element(ProviderContainer &container, const ProviderBase &key) : container(container), key(key) {}
Element::~Element() = default;

// Marks dependents only; an observer without a dependent is a listener and hears the change later,
// from runPass.
void Element::valueChanged()
{
    for (const auto &o : observers) {
        if (o->dependent)
            container.markStale(*o->dependent);
    }
    container.schedulePass();
}

void Element::setError(std::exception_ptr e)
{
    // A failure spreads like a new value: dependents go stale and meet the error when they pull
    // this element again.
    error = std::move(e);
    valueChanged();
}

void Element::rethrowError() const
{
    if (error)
        std::rethrow_exception(error);
}

void Element::throwUnbuilt() const
{
    throw StateError(u"Provider "_s + key.name() + u" has no value"_s);
}

void reportUnheardError(const Element &source, std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception &e) {
        log.warning(u"A listener of "_s + source.key.name() + u" heard an error it does not handle"_s, e);
    } catch (...) {
        log.warning(u"A listener of "_s + source.key.name() + u" heard an error it does not handle"_s);
    }
}

// The count makes unobserved and doomed answer false while a hold exists. The pointer is weak, so
// the hold itself does not keep the element in memory.
AwaiterHold::AwaiterHold(Element &element) : m_element(element.weak_from_this()) { ++element.awaiters; }

AwaiterHold::~AwaiterHold()
{
    auto e = m_element.lock();
    // A disposed element can outlive its container if someone still holds it, so the container
    // reference is not touched after disposal.
    if (!e || e->disposed)
        return;
    if (--e->awaiters == 0)
        e->container.schedulePass(); // which disposes the value if nothing else observes it
}

} // namespace provider_detail

using provider_detail::Element;
using provider_detail::Observer;

Subscription::Subscription(std::weak_ptr<Observer> observer) : m_observer(std::move(observer)) {}
Subscription::Subscription(Subscription &&other) noexcept : m_observer(std::move(other.m_observer))
{
    other.m_observer.reset();
}
Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        // Closing first takes the listener held so far off its source; dropping the weak pointer
        // alone would leave it registered there.
        close();
        m_observer = std::move(other.m_observer);
        other.m_observer.reset();
    }
    return *this;
}
Subscription::~Subscription() { close(); }

void Subscription::close()
{
    if (auto o = m_observer.lock())
        o->source->container.removeObserver(*o);
    m_observer.reset();
}

bool Subscription::active() const { return !m_observer.expired(); }

Ref::Ref(std::weak_ptr<Element> element, quint64 generation, bool buildScoped)
    : m_element(std::move(element)), m_generation(generation), m_buildScoped(buildScoped)
{
}

// teardown raises the element's generation. A build-scoped Ref made at generation 3 is therefore
// unmounted once it reaches 4, while a notifier's Ref, not build-scoped, stays valid until
// disposal.
bool Ref::mounted() const
{
    auto e = m_element.lock();
    return e && !e->disposed && (!m_buildScoped || e->generation == m_generation);
}

Element &Ref::element() const
{
    if (!mounted())
        throw StateError(u"A provider reference was used after its build was discarded"_s);
    return *m_element.lock();
}

Element &Ref::buildElement() const
{
    if (!m_buildScoped)
        throw StateError(u"watch and listen are only available while a provider builds"_s);
    return element();
}

ProviderContainer &Ref::container() const { return element().container; }

void Ref::invalidate(const ProviderBase &provider) const { element().container.invalidate(provider); }

void Ref::invalidateSelf() const
{
    auto &e = element();
    e.container.invalidateElement(e);
}

void Ref::onDispose(std::function<void()> callback) const
{
    if (!mounted()) {
        callback();
        return;
    }
    auto &e = element();
    // A Ref that is not build-scoped attaches the callback to whichever build is current, so it
    // runs at the next rebuild and not just at disposal.
    e.container.addDisposer(e, m_buildScoped ? m_generation : e.generation, std::move(callback));
}

ProviderContainer::ProviderContainer(std::vector<ProviderOverride> overrides) : m_context(std::make_unique<QObject>())
{
    for (auto &o : overrides)
        m_overrides.insert(o.target, std::move(o.replacement));
}

ProviderContainer::~ProviderContainer()
{
    // Set before the context goes: schedulePass then returns without using the null m_context, and
    // mount refuses new elements. Destroying the context also discards a pass still in the queue.
    m_closing = true;
    m_context.reset();
    // Dependents first: the last mounted element nothing watches goes next.
    while (!m_elements.empty()) {
        // An element is mounted before its recipe mounts what it watches, so plain reverse order
        // is not enough. If A watches B, the list is A, B: the search skips B, takes A, and B is
        // free in the next round.
        auto it = std::find_if(m_elements.rbegin(), m_elements.rend(), [](const auto &e) {
            return std::none_of(e->observers.begin(), e->observers.end(),
                                [](const auto &o) { return o->dependent != nullptr; });
        });
        dispose(it != m_elements.rend() ? **it : *m_elements.back());
    }
}

bool ProviderContainer::exists(const ProviderBase &provider) const { return m_index.contains(&provider); }

Element &ProviderContainer::mount(const ProviderBase &provider)
{
    if (auto *e = m_index.value(&provider))
        return *e;
    if (m_closing)
        throw StateError(u"The provider container is closing"_s);
    const auto replacement = m_overrides.value(&provider);
    // The replacement supplies the element, but the original provider stays its key, so lookup,
    // name and lifetime checks still go by the original.
    auto element = (replacement ? *replacement : provider).createElement(*this, provider);
    m_index.insert(&provider, element.get());
    m_elements.push_back(element);
    // Without this, a value that is read once and never observed would have no pass to dispose of
    // it.
    if (provider.lifetime() == Lifetime::AutoDispose)
        schedulePass();
    return *element;
}

Element &ProviderContainer::fresh(const ProviderBase &provider)
{
    auto &e = mount(provider);
    refresh(e);
    return e;
}

void ProviderContainer::refresh(Element &e)
{
    // A dispose callback that reaches the element being torn down gets the value of the build
    // being discarded: building it again from there would run its recipe twice.
    if (e.status == Element::Status::Fresh || e.tearingDown)
        return;
    if (e.building)
        throw StateError(u"Provider "_s + e.key.name() + u" depends on itself"_s);
    // Check is settled by refreshing the sources first. If A changes but its dependent B rebuilds
    // to an equal value, an element C watching B returns to Fresh here without running its recipe.
    if (e.status == Element::Status::Check) {
        // Refreshing a source can run recipes and callbacks, so the loop walks a copy that they
        // cannot alter.
        const auto dependencies = e.dependencies;
        for (const auto &weak : dependencies) {
            auto o = weak.lock();
            if (!o)
                continue;
            refresh(*o->source);
            if (o->changed()) {
                e.status = Element::Status::Dirty;
                // The remaining sources are left alone: the recipe is going to run anyway and
                // pulls those it still needs.
                break;
            }
        }
        if (e.status == Element::Status::Check) {
            e.status = Element::Status::Fresh;
            return;
        }
    }
    build(e);
}

void ProviderContainer::teardown(Element &e)
{
    // Raised before the callbacks run, so Refs of the discarded build are already unmounted, and
    // an onDispose made through one runs at once.
    ++e.generation;
    auto disposers = std::exchange(e.disposers, {});
    {
        const FlagScope tearingDown(e.tearingDown);
        for (auto &callback : disposers) {
            try {
                callback();
            } catch (const std::exception &error) {
                log.warning(u"Dispose of "_s + e.key.name() + u" failed"_s, error);
            }
        }
    }
    // The next build records its own edges, so the old ones must go. removeObserver merely queues
    // a pass, so an auto-dispose source that is briefly unobserved survives if the recipe watches
    // it again.
    auto edges = std::exchange(e.dependencies, {});
    auto listens = std::exchange(e.ownListens, {});
    edges.insert(edges.end(), listens.begin(), listens.end());
    for (const auto &weak : edges) {
        if (auto o = weak.lock())
            removeObserver(*o);
    }
}

void ProviderContainer::build(Element &e)
{
    auto keep = e.shared_from_this();
    teardown(e);
    e.release();
    // Set before the recipe runs, so that a stale mark arriving during the build is kept and not
    // overwritten afterwards.
    e.status = Element::Status::Fresh;
    const FlagScope building(e.building);
    e.build(Ref(keep, e.generation, true));
}

void ProviderContainer::addWatch(Element &dependent, Element &source, std::shared_ptr<Observer> observer)
{
    observer->source = &source;
    observer->dependent = &dependent;
    observer->accept();
    dependent.dependencies.push_back(observer);
    source.observers.push_back(std::move(observer));
}

std::weak_ptr<Observer> ProviderContainer::addListener(Element &source, std::shared_ptr<Observer> observer,
                                                       bool fireImmediately)
{
    observer->source = &source;
    // An immediate delivery happens before registration, so if it throws, no listener is left
    // behind.
    if (fireImmediately)
        observer->deliver();
    else
        observer->accept();
    source.observers.push_back(observer);
    return observer;
}

void ProviderContainer::removeObserver(Observer &observer)
{
    auto &source = *observer.source;
    eraseFrom(source.observers, [&](const auto &o) { return o.get() == &observer; });
    if (unobserved(source))
        schedulePass();
}

void ProviderContainer::markStale(Element &e)
{
    // An element that is not Fresh passed the mark on when it became stale. In a diamond where B
    // and C watch A and D watches both, D is marked through B and the visit through C stops here.
    // A Dirty element is also not lowered to Check.
    if (e.status != Element::Status::Fresh)
        return;
    e.status = Element::Status::Check;
    for (const auto &o : e.observers) {
        if (o->dependent)
            markStale(*o->dependent);
    }
}

void ProviderContainer::invalidate(const ProviderBase &provider)
{
    if (auto *e = m_index.value(&provider))
        invalidateElement(*e);
}

void ProviderContainer::invalidateElement(Element &e)
{
    if (e.disposed)
        return;
    const bool wasFresh = e.status == Element::Status::Fresh;
    // Dirty forces the recipe to run even if no source changed, also for an element that was in
    // Check.
    e.status = Element::Status::Dirty;
    if (wasFresh) {
        for (const auto &o : e.observers) {
            if (o->dependent)
                markStale(*o->dependent);
        }
    }
    schedulePass();
}

void ProviderContainer::addDisposer(Element &e, quint64 generation, std::function<void()> callback)
{
    if (e.generation != generation || e.disposed) {
        callback();
        return;
    }
    e.disposers.push_back(std::move(callback));
}

void ProviderContainer::schedulePass()
{
    if (m_passPending || m_closing)
        return;
    m_passPending = true;
    QMetaObject::invokeMethod(m_context.get(), [this] { runPass(); }, Qt::QueuedConnection);
}

void ProviderContainer::runPass()
{
    // Cleared first, so changes made by recipes or listeners during this pass can queue another.
    m_passPending = false;
    // The copied shared pointers keep elements alive and the loop valid while recipes mount new
    // ones.
    const auto elements = m_elements;
    for (const auto &e : elements) {
        if (e->disposed || e->status == Element::Status::Fresh || doomed(*e))
            continue;
        try {
            refresh(*e);
        } catch (const std::exception &error) {
            log.warning(u"Rebuild of "_s + e->key.name() + u" failed"_s, error);
        }
    }
    // Listeners run after the rebuild loop, so they do not see a half-updated graph.
    for (const auto &e : elements) {
        if (e->disposed)
            continue;
        const auto observers = e->observers;
        for (const auto &o : observers) {
            // A callback may have removed a later listener of the same element.
            if (o->dependent || std::find(e->observers.begin(), e->observers.end(), o) == e->observers.end())
                continue;
            try {
                o->deliver();
            } catch (const std::exception &error) {
                log.warning(u"Listener of "_s + e->key.name() + u" failed"_s, error);
            }
        }
    }
    disposeUnobserved();
}

void ProviderContainer::disposeUnobserved()
{
    // Disposing one element can free its sources. With A watching B, mounted in that order, round
    // one passes B and disposes A, round two disposes B, and round three finds nothing and ends.
    for (bool more = true; more;) {
        more = false;
        const auto elements = m_elements;
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
            auto &e = **it;
            if (!e.disposed && !e.building && unobserved(e)) {
                dispose(e);
                more = true;
            }
        }
    }
}

bool ProviderContainer::unobserved(const Element &e)
{
    return e.key.lifetime() == Lifetime::AutoDispose && e.observers.empty() && e.awaiters == 0;
}

bool ProviderContainer::doomed(const Element &e)
{
    if (e.building || e.key.lifetime() != Lifetime::AutoDispose || e.awaiters > 0)
        return false;
    // An empty list counts as doomed. One listener, or one dependent that will stay, is enough to
    // save the element and so the sources it watches.
    return std::all_of(e.observers.begin(), e.observers.end(),
                       [](const auto &o) { return o->dependent && doomed(*o->dependent); });
}

void ProviderContainer::dispose(Element &e)
{
    auto keep = e.shared_from_this();
    // Set before teardown, so Refs are unmounted while the dispose callbacks run. The value itself
    // goes later, in clear.
    e.disposed = true;
    teardown(e);
    for (auto &o : e.observers) {
        if (o->dependent)
            eraseFrom(o->dependent->dependencies, [&](const auto &w) { return w.lock() == o; });
    }
    e.observers.clear();
    e.clear();
    m_index.remove(&e.key);
    eraseFrom(m_elements, [&](const auto &p) { return p.get() == &e; });
}

} // namespace varnesk
