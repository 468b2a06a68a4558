/*
 * Gives the network state its text and its hash; the hash depends on the order of the addresses,
 * as the comparison does.
 */
#include "models/state/networkstate.h"

#include "models/device.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace varnesk {

QString NetworkState::toString() const
{
    return u"NetworkState(localIps: ["_s + localIps.join(u", "_s) + u"], initialized: "_s
           + recordText(initialized) + u")"_s;
}

size_t qHash(const NetworkState &state, size_t seed) noexcept
{
    return qHashMulti(seed, state.localIps, state.initialized);
}

} // namespace varnesk
