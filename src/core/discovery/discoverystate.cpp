/*
 * Holds the rules of the peer table as pure functions: each takes a state and returns a changed
 * copy, or nothing when there is no change to publish. The time is passed in, so no clock is read
 * here. nearbyDevices turns the table into the sorted list of devices.
 */
#include "core/discovery/discoverystate.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

bool isOnline(const Device &device)
{
    return device.ip && !device.ip->isEmpty();
}

} // namespace

QString DiscoveredPeer::toString() const
{
    return u"DiscoveredPeer(device: "_s + device.toString() + u", lastSeen: "_s
        + lastSeen.toString(Qt::ISODateWithMs) + u')';
}

QString DiscoveryState::toString() const
{
    QStringList entries;
    for (const DiscoveredPeer &p : peers)
        entries << p.device.fingerprint + u": "_s + p.toString();
    return u"DiscoveryState(peers: {"_s + entries.join(u", "_s) + u"}, started: "_s + recordText(started)
        + u", error: "_s + recordText(error) + u')';
}

// The pointer leads into this state's own list, so it is valid only while that state lives
// unchanged; null when the fingerprint is unknown.
const DiscoveredPeer *DiscoveryState::peer(const QString &fingerprint) const
{
    for (const DiscoveredPeer &p : peers) {
        if (p.device.fingerprint == fingerprint)
            return &p;
    }
    return nullptr;
}

std::optional<DiscoveryState> withSighting(const DiscoveryState &state, const Device &found, const QDateTime &now)
{
    if (found.fingerprint.isEmpty())
        return std::nullopt;
    DiscoveryState next = state;
    for (DiscoveredPeer &p : next.peers) {
        if (p.device.fingerprint == found.fingerprint) {
            // The stored methods are read before the entry is overwritten in place, which keeps
            // its position: a peer found by one method and then by another ends with both.
            QSet<DiscoveryMethod> methods = p.device.discoveryMethods;
            methods.unite(found.discoveryMethods);
            p = {found.withDiscoveryMethods(std::move(methods)), now};
            return next;
        }
    }
    next.peers.append({found, now});
    return next;
}

std::optional<DiscoveryState> withoutExpired(const DiscoveryState &state, const QDateTime &now)
{
    DiscoveryState next = state;
    const auto gone = std::remove_if(next.peers.begin(), next.peers.end(), [&](const DiscoveredPeer &p) {
        // Strictly more: at exactly 120000 ms a peer stays, at 120001 ms it goes. A clock set back
        // gives a negative age, which also keeps it.
        return p.lastSeen.msecsTo(now) > peerExpiryMs;
    });
    if (gone == next.peers.end())
        return std::nullopt;
    next.peers.erase(gone, next.peers.end());
    return next;
}

bool compareDevices(const Device &a, const Device &b)
{
    const bool aOnline = isOnline(a);
    if (aOnline != isOnline(b))
        return aOnline;
    return a.alias.toLower() < b.alias.toLower();
}

QList<Device> nearbyDevices(const DiscoveryState &state)
{
    QList<Device> devices;
    devices.reserve(state.peers.size());
    for (const DiscoveredPeer &p : state.peers)
        devices.append(p.device);
    // Stable, so devices that compare equal keep their order of first sighting.
    std::stable_sort(devices.begin(), devices.end(), compareDevices);
    return devices;
}

} // namespace varnesk
