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

// What providers built from a recipe share: the recipe, families and overrides. A family's
// recipe takes the provider's arguments followed by the key.
template<typename Self, typename Base, typename RecipeT>
class RecipeProvider : public Base
{
public:
    using Recipe = RecipeT;

    RecipeProvider(QString name, Recipe recipe, Lifetime lifetime = Lifetime::KeepAlive)
        : Base(std::move(name), lifetime), m_recipe(std::move(recipe))
    {
    }

    template<typename Arg, typename F>
    static ProviderFamily<Arg, Self> family(QString name, F recipe, Lifetime lifetime = Lifetime::KeepAlive)
    {
        return ProviderFamily<Arg, Self>([=](const Arg &arg) {
            return std::make_unique<Self>(
                name, Recipe([recipe, arg](auto... args) { return recipe(std::move(args)..., arg); }), lifetime);
        });
    }

    ProviderOverride overrideWith(Recipe recipe) const
    {
        return {this, std::make_shared<Self>(this->name(), std::move(recipe), this->lifetime())};
    }

protected:
    Recipe m_recipe;
};

// A plain provider: the recipe's result is the value. A rebuilt value equal to the previous one
// (operator==, when T has it) notifies nobody. Services are held as std::shared_ptr<Service>:
// register ref.onDispose to stop one; on a rebuild the container drops its pointer before the
// recipe runs again, so the old service is destroyed first unless someone else holds it.
template<typename T>
class Provider : public RecipeProvider<Provider<T>, TypedProvider<T>, std::function<T(Ref)>>
{
public:
    using Base = RecipeProvider<Provider<T>, TypedProvider<T>, std::function<T(Ref)>>;
    using Base::Base;

    ProviderOverride overrideWithValue(T value) const
    {
        return this->overrideWith([value](Ref) { return value; });
    }

    std::shared_ptr<provider_detail::Element> createElement(ProviderContainer &container,
                                                            const ProviderBase &key) const override
    {
        return std::make_shared<provider_detail::RecipeElement<T>>(container, key, this->m_recipe);
    }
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

namespace provider_detail {
template<typename N, typename V>
class NotifierHolder;
}

// What every notifier shares: a value of type V that only it changes. Its ref() works between
// builds, for the operations a notifier offers. After disposal mounted() is false and setState
// does nothing. A coroutine of a notifier MUST keep it alive (`auto self = shared_from_this();`
// before the first co_await) and check mounted() after every co_await.
template<typename V>
class NotifierBase : public std::enable_shared_from_this<NotifierBase<V>>
{
public:
    virtual ~NotifierBase() = default;

    // A copy: a reference would dangle once setState or a rebuild replaces the value.
    V state() const
    {
        if (!m_element)
            throw StateError(QStringLiteral("The notifier is disposed"));
        return *m_element->get();
    }
    void setState(V value)
    {
        if (m_element)
            m_element->assign(std::move(value));
    }
    bool mounted() const { return m_element != nullptr; }
    Ref ref() const { return Ref(m_weak, 0, false); }

private:
    template<typename, typename>
    friend class provider_detail::NotifierHolder;
    provider_detail::ValueElement<V> *m_element = nullptr;
    std::weak_ptr<provider_detail::Element> m_weak;
};

// A notifier whose build gives its value; build runs on first read and again whenever what it
// watches changes, on the same notifier object.
template<typename T>
class Notifier : public NotifierBase<T>
{
public:
    using State = T;
    virtual T build(Ref ref) = 0;
};

namespace provider_detail {

// Makes the notifier of an element on first need and unbinds it on disposal.
template<typename N, typename V>
class NotifierHolder
{
public:
    using Factory = std::function<std::shared_ptr<N>()>;
    explicit NotifierHolder(Factory factory) : m_factory(std::move(factory)) {}

    const std::shared_ptr<N> &get(ValueElement<V> &element)
    {
        if (!m_notifier) {
            m_notifier = m_factory();
            m_notifier->m_element = &element;
            m_notifier->m_weak = element.weak_from_this();
        }
        return m_notifier;
    }
    void reset()
    {
        if (m_notifier) {
            m_notifier->m_element = nullptr;
            m_notifier->m_weak.reset();
        }
        m_notifier.reset();
    }

private:
    Factory m_factory;
    std::shared_ptr<N> m_notifier;
};

template<typename N>
class NotifierElement : public ValueElement<typename N::State>
{
public:
    using V = typename N::State;

    NotifierElement(ProviderContainer &container, const ProviderBase &key, typename NotifierHolder<N, V>::Factory factory)
        : ValueElement<V>(container, key), m_holder(std::move(factory))
    {
    }
    void build(const Ref &ref) override
    {
        this->publishFrom([&] { return notifier()->build(ref); });
    }
    void clear() override
    {
        m_holder.reset();
        ValueElement<V>::clear();
    }
    std::shared_ptr<N> notifier() { return m_holder.get(*this); }

private:
    NotifierHolder<N, V> m_holder;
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
    return static_cast<typename P::ElementType &>(fresh(provider)).notifier();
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
