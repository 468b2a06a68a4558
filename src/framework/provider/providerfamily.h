#pragma once

#include <functional>
#include <map>
#include <memory>

namespace varnesk {

// Providers keyed by an argument (a room id, a pair of ids). Each argument gets its own
// provider, made on first use and kept, so its identity is stable; Arg needs operator<.
template<typename Arg, typename P>
class ProviderFamily
{
public:
    using Maker = std::function<std::unique_ptr<P>(const Arg &)>;

    explicit ProviderFamily(Maker make) : m_make(std::move(make)) {}

    const P &operator()(const Arg &arg) const
    {
        auto it = m_members.find(arg);
        if (it == m_members.end())
            it = m_members.emplace(arg, m_make(arg)).first;
        return *it->second;
    }

private:
    Maker m_make;
    mutable std::map<Arg, std::unique_ptr<P>> m_members;
};

} // namespace varnesk
