#pragma once

#include "framework/provider/providercontainer.h"
#include "framework/provider/providerfamily.h"
#include "framework/errors.h"

namespace varnesk {

namespace provider_detail {

template<typename T>
class RecipeElement : public ValueElement<T>
{
public:
    RecipeElement(ProviderContainer &container, const ProviderBase &key, std::function<T(Ref)> recipe)
        : ValueElement<T>(container, key), m_recipe(std::move(recipe))
    {
    }
    void build(const Ref &ref) override
    {
        this->publishFrom([&] { return m_recipe(ref); });
    }

private:
    std::function<T(Ref)> m_recipe;
};

} // namespace provider_detail

// A plain provider: the recipe's result is the value. A rebuilt value equal to the previous one
// (operator==, when T has it) notifies nobody. Services are held as std::shared_ptr<Service>:
// register ref.onDispose to stop one; the container drops its pointer after the next build.
template<typename T>
class Provider : public TypedProvider<T>
{
public:
    using Recipe = std::function<T(Ref)>;

    Provider(QString name, Recipe recipe, Lifetime lifetime = Lifetime::KeepAlive)
        : TypedProvider<T>(std::move(name), lifetime), m_recipe(std::move(recipe))
    {
    }

    template<typename Arg>
    static ProviderFamily<Arg, Provider> family(QString name, std::function<T(Ref, const Arg &)> recipe,
                                                Lifetime lifetime = Lifetime::KeepAlive)
    {
        return ProviderFamily<Arg, Provider>([=](const Arg &arg) {
            return std::make_unique<Provider>(name, [recipe, arg](Ref ref) { return recipe(std::move(ref), arg); },
                                              lifetime);
        });
    }

    ProviderOverride overrideWith(Recipe recipe) const
    {
        return {this, std::make_shared<Provider>(this->name(), std::move(recipe), this->lifetime())};
    }
    ProviderOverride overrideWithValue(T value) const
    {
        return overrideWith([value](Ref) { return value; });
    }

    std::shared_ptr<provider_detail::Element> createElement(ProviderContainer &container,
                                                            const ProviderBase &key) const override
    {
        return std::make_shared<provider_detail::RecipeElement<T>>(container, key, m_recipe);
    }

private:
    Recipe m_recipe;
};

// A value anyone may replace with set(); the recipe gives the first value (and the value after
// a rebuild). Setting an equal value notifies nobody.
template<typename T>
class StateProvider : public Provider<T>
{
public:
    using Provider<T>::Provider;
    StateProvider(QString name, T initial, Lifetime lifetime = Lifetime::KeepAlive)
        : Provider<T>(std::move(name), [initial](Ref) { return initial; }, lifetime)
    {
    }

    ProviderOverride overrideWith(typename Provider<T>::Recipe recipe) const
    {
        return {this, std::make_shared<StateProvider>(this->name(), std::move(recipe), this->lifetime())};
    }
    ProviderOverride overrideWithValue(T value) const
    {
        return overrideWith([value](Ref) { return value; });
    }
};

template<typename N>
class NotifierProvider;

namespace provider_detail {
template<typename N>
class NotifierElement;
}

// A notifier owns a value that only it changes. build runs on first read and again whenever
// what it watches changes (the same notifier object stays); its ref() works between builds,
// for the operations a notifier offers. After disposal mounted() is false and setState does
// nothing, so a coroutine of a notifier checks mounted() after every co_await.
template<typename T>
class Notifier
{
public:
    using State = T;

    virtual ~Notifier() = default;
    virtual T build(Ref ref) = 0;

    const T &state() const
    {
        if (!m_element)
            throw StateError(QStringLiteral("The notifier is disposed"));
        return m_element->get();
    }
    void setState(T value)
    {
        if (m_element)
            m_element->publish(std::move(value));
    }
    bool mounted() const { return m_element != nullptr; }
    Ref ref() const { return Ref(m_weak, 0, false); }

private:
    template<typename>
    friend class provider_detail::NotifierElement;
    provider_detail::ValueElement<T> *m_element = nullptr;
    std::weak_ptr<provider_detail::Element> m_weak;
};

namespace provider_detail {

template<typename N>
class NotifierElement : public ValueElement<typename N::State>
{
public:
    using Factory = std::function<std::shared_ptr<N>()>;

    NotifierElement(ProviderContainer &container, const ProviderBase &key, Factory factory)
        : ValueElement<typename N::State>(container, key), m_factory(std::move(factory))
    {
    }
    void build(const Ref &ref) override
    {
        this->publishFrom([&] { return notifierObject().build(ref); });
    }
    void clear() override
    {
        if (notifier) {
            notifier->m_element = nullptr;
            notifier->m_weak.reset();
        }
        notifier.reset();
        ValueElement<typename N::State>::clear();
    }
    N &notifierObject()
    {
        if (!notifier) {
            notifier = m_factory();
            notifier->m_element = this;
            notifier->m_weak = this->weak_from_this();
        }
        return *notifier;
    }

    std::shared_ptr<N> notifier;

private:
    Factory m_factory;
};

} // namespace provider_detail

// The provider of a Notifier subclass N; its value is N's state. notifier(provider) hands out
// the notifier (built first).
template<typename N>
class NotifierProvider : public TypedProvider<typename N::State>
{
public:
    using Factory = std::function<std::shared_ptr<N>()>;
    using ElementType = provider_detail::NotifierElement<N>;

    NotifierProvider(QString name, Factory factory = [] { return std::make_shared<N>(); },
                     Lifetime lifetime = Lifetime::KeepAlive)
        : TypedProvider<typename N::State>(std::move(name), lifetime), m_factory(std::move(factory))
    {
    }

    template<typename Arg>
    static ProviderFamily<Arg, NotifierProvider> family(QString name, std::function<std::shared_ptr<N>(const Arg &)> make,
                                                        Lifetime lifetime = Lifetime::KeepAlive)
    {
        return ProviderFamily<Arg, NotifierProvider>([=](const Arg &arg) {
            return std::make_unique<NotifierProvider>(name, [make, arg] { return make(arg); }, lifetime);
        });
    }

    ProviderOverride overrideWith(Factory factory) const
    {
        return {this, std::make_shared<NotifierProvider>(this->name(), std::move(factory), this->lifetime())};
    }

    std::shared_ptr<provider_detail::Element> createElement(ProviderContainer &container,
                                                            const ProviderBase &key) const override
    {
        return std::make_shared<ElementType>(container, key, m_factory);
    }

private:
    Factory m_factory;
};

template<typename P>
auto ProviderContainer::notifier(const P &provider)
{
    auto &e = static_cast<typename P::ElementType &>(fresh(provider));
    e.notifierObject();
    return e.notifier;
}

template<typename P>
auto Ref::notifier(const P &provider) const
{
    return element().container.notifier(provider);
}

template<typename P, typename T>
void ProviderContainer::set(const P &provider, T value)
{
    using V = typename P::Value;
    static_assert(std::is_base_of_v<StateProvider<V>, P>, "set() takes a StateProvider");
    auto &e = static_cast<provider_detail::ValueElement<V> &>(fresh(provider));
    e.publish(V(std::move(value)));
}

template<typename P, typename T>
void Ref::set(const P &provider, T value) const
{
    element().container.set(provider, std::move(value));
}

} // namespace varnesk
