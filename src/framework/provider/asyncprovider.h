#pragma once

#include "framework/async/completer.h"
#include "framework/provider/asyncvalue.h"
#include "framework/provider/provider.h"

#include <qcoro/qcorotask.h>

namespace varnesk {

namespace provider_detail {

// The element of every asynchronous provider. A build publishes loading (keeping the previous
// value), then the result of its task; a build that was superseded or disposed meanwhile
// publishes nothing.
template<typename T>
class AsyncElement : public ValueElement<AsyncValue<T>>
{
public:
    using ValueElement<AsyncValue<T>>::ValueElement;

    AsyncValue<T> current() const { return this->value ? *this->value : AsyncValue<T>(); }

    void assign(AsyncValue<T> next) override
    {
        const auto settled = next.withPrevious(current());
        this->publish(settled);
        if (!settled.isLoading() && m_next) {
            auto waiting = std::move(*m_next);
            m_next.reset();
            if (settled.hasError())
                waiting.completeError(settled.error());
            else
                waiting.complete(*settled.value());
        }
    }

    SharedFuture<T> nextResult()
    {
        if (!m_next)
            m_next.emplace();
        return m_next->future();
    }

    void clear() override
    {
        m_next.reset(); // waiters get "abandoned"
        ValueElement<AsyncValue<T>>::clear();
    }

    bool isCurrent(quint64 generation) const { return !this->disposed && this->generation == generation; }

    void startBuild(std::function<QCoro::Task<T>()> make)
    {
        assign(AsyncValue<T>::loading());
        auto running = drive(std::static_pointer_cast<AsyncElement>(this->shared_from_this()), this->generation,
                             std::move(make));
        Q_UNUSED(running);
    }

private:
    static QCoro::Task<void> drive(std::weak_ptr<AsyncElement> weak, quint64 generation,
                                   std::function<QCoro::Task<T>()> make)
    {
        AsyncValue<T> result;
        try {
            result = AsyncValue<T>::data(co_await make());
        } catch (...) {
            result = AsyncValue<T>::error(std::current_exception());
        }
        auto element = weak.lock();
        if (element && element->isCurrent(generation))
            element->assign(std::move(result));
    }

    std::optional<Completer<T>> m_next;
};

} // namespace provider_detail

// A provider whose value is an AsyncValue<T>; future() awaits its next settled result.
template<typename T>
class AsyncProvider : public TypedProvider<AsyncValue<T>>
{
public:
    using State = T;
    using TypedProvider<AsyncValue<T>>::TypedProvider;
};

// Where a stream provider's recipe delivers: each add() becomes the value (data), addError() the
// error. Once the build is superseded or disposed, active() is false and deliveries are dropped.
template<typename T>
class StreamSink
{
public:
    StreamSink(std::weak_ptr<provider_detail::AsyncElement<T>> element, quint64 generation)
        : m_element(std::move(element)), m_generation(generation)
    {
    }

    bool active() const { return current() != nullptr; }
    void add(T value)
    {
        if (auto e = current())
            e->assign(AsyncValue<T>::data(std::move(value)));
    }
    void addError(std::exception_ptr error)
    {
        if (auto e = current())
            e->assign(AsyncValue<T>::error(std::move(error)));
    }

private:
    std::shared_ptr<provider_detail::AsyncElement<T>> current() const
    {
        auto e = m_element.lock();
        return e && e->isCurrent(m_generation) ? e : nullptr;
    }

    std::weak_ptr<provider_detail::AsyncElement<T>> m_element;
    quint64 m_generation;
};

namespace provider_detail {

// Runs a future recipe (Ref) or a stream recipe (Ref, StreamSink).
template<typename T, typename Recipe>
class AsyncRecipeElement : public AsyncElement<T>
{
public:
    AsyncRecipeElement(ProviderContainer &container, const ProviderBase &key, Recipe recipe)
        : AsyncElement<T>(container, key), m_recipe(std::move(recipe))
    {
    }
    void build(const Ref &ref) override
    {
        if constexpr (std::is_invocable_v<Recipe, Ref>) {
            this->startBuild([recipe = m_recipe, ref] { return recipe(ref); });
        } else {
            this->assign(AsyncValue<T>::loading());
            auto self = std::static_pointer_cast<AsyncElement<T>>(this->shared_from_this());
            auto running = follow(m_recipe, ref, StreamSink<T>(self, this->generation));
            Q_UNUSED(running);
        }
    }

private:
    static QCoro::Task<void> follow(Recipe recipe, Ref ref, StreamSink<T> sink)
    {
        try {
            co_await recipe(std::move(ref), sink);
        } catch (...) {
            sink.addError(std::current_exception());
        }
    }

    Recipe m_recipe;
};

} // namespace provider_detail

// The value of a coroutine: loading until it ends, then its data or error.
template<typename T>
class FutureProvider
    : public RecipeProvider<FutureProvider<T>, AsyncProvider<T>, std::function<QCoro::Task<T>(Ref)>>
{
public:
    using RecipeProvider<FutureProvider<T>, AsyncProvider<T>, std::function<QCoro::Task<T>(Ref)>>::RecipeProvider;

    std::shared_ptr<provider_detail::Element> createElement(ProviderContainer &container,
                                                            const ProviderBase &key) const override
    {
        return std::make_shared<provider_detail::AsyncRecipeElement<T, typename FutureProvider::Recipe>>(
            container, key, this->m_recipe);
    }
};

// A value fed over time: loading until the first add(), then the latest item. The recipe's task
// may end at once after connecting signals (register their disconnection with ref.onDispose) or
// keep running; an exception escaping it becomes the error.
template<typename T>
class StreamProvider
    : public RecipeProvider<StreamProvider<T>, AsyncProvider<T>, std::function<QCoro::Task<void>(Ref, StreamSink<T>)>>
{
public:
    using RecipeProvider<StreamProvider<T>, AsyncProvider<T>,
                         std::function<QCoro::Task<void>(Ref, StreamSink<T>)>>::RecipeProvider;

    std::shared_ptr<provider_detail::Element> createElement(ProviderContainer &container,
                                                            const ProviderBase &key) const override
    {
        return std::make_shared<provider_detail::AsyncRecipeElement<T, typename StreamProvider::Recipe>>(
            container, key, this->m_recipe);
    }
};

// A notifier whose build is a coroutine; its state is an AsyncValue<T>. setState(loading) keeps
// the previous value; a build that was superseded never publishes.
template<typename T>
class AsyncNotifier : public NotifierBase<AsyncValue<T>>
{
public:
    using State = T;
    virtual QCoro::Task<T> build(Ref ref) = 0;
};

namespace provider_detail {

template<typename N>
class AsyncNotifierElement : public AsyncElement<typename N::State>
{
public:
    using T = typename N::State;

    AsyncNotifierElement(ProviderContainer &container, const ProviderBase &key,
                         typename NotifierHolder<N, AsyncValue<T>>::Factory factory)
        : AsyncElement<T>(container, key), m_holder(std::move(factory))
    {
    }
    void build(const Ref &ref) override
    {
        this->startBuild([n = notifier(), ref] { return n->build(ref); });
    }
    void clear() override
    {
        m_holder.reset();
        AsyncElement<T>::clear();
    }
    std::shared_ptr<N> notifier() { return m_holder.get(*this); }

private:
    NotifierHolder<N, AsyncValue<T>> m_holder;
};

} // namespace provider_detail

template<typename N>
class AsyncNotifierProvider : public AsyncProvider<typename N::State>
{
public:
    using Factory = std::function<std::shared_ptr<N>()>;
    using ElementType = provider_detail::AsyncNotifierElement<N>;

    AsyncNotifierProvider(QString name, Factory factory = [] { return std::make_shared<N>(); },
                          Lifetime lifetime = Lifetime::KeepAlive)
        : AsyncProvider<typename N::State>(std::move(name), lifetime), m_factory(std::move(factory))
    {
    }

    ProviderOverride overrideWith(Factory factory) const
    {
        return {this, std::make_shared<AsyncNotifierProvider>(this->name(), std::move(factory), this->lifetime())};
    }

    std::shared_ptr<provider_detail::Element> createElement(ProviderContainer &container,
                                                            const ProviderBase &key) const override
    {
        return std::make_shared<ElementType>(container, key, m_factory);
    }

private:
    Factory m_factory;
};

// The next settled result of an asynchronous provider: at once when it is not loading, else when
// the build in flight (or the one replacing it) ends. The wait keeps an auto-disposed value
// alive; disposal meanwhile (the container ending) gives a StateError.
template<typename T>
QCoro::Task<T> providerFuture(ProviderContainer &container, const AsyncProvider<T> &provider)
{
    auto &element = static_cast<provider_detail::AsyncElement<T> &>(container.fresh(provider));
    const auto now = element.current();
    if (!now.isLoading())
        co_return now.requireValue();
    auto next = element.nextResult();
    const provider_detail::AwaiterHold hold(element);
    co_return co_await next;
}

template<typename T>
QCoro::Task<T> providerFuture(const Ref &ref, const AsyncProvider<T> &provider)
{
    return providerFuture(ref.container(), provider);
}

} // namespace varnesk
