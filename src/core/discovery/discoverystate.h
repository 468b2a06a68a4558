#pragma once

#include "models/device.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace varnesk {

struct DiscoveredPeer
{
    Device device;
    QDateTime lastSeen;

    bool operator==(const DiscoveredPeer &) const = default;
    QString toString() const;
};

// The table of peers seen since discovery started, keyed by fingerprint in order of first
// sighting. Replaced whole on every change.
struct DiscoveryState
{
    QList<DiscoveredPeer> peers;
    bool started = false;
    // The last error of the multicast listener.
    std::optional<QString> error;

    bool operator==(const DiscoveryState &) const = default;
    QString toString() const;

    const DiscoveredPeer *peer(const QString &fingerprint) const;
};

// Peers unseen for longer than this are dropped at the next expiry tick.
inline constexpr qint64 peerExpiryMs = 120'000;

// The found device stored under its fingerprint with lastSeen = now: every field from this
// sighting, the discovery methods joined with the stored ones. Absent when the device has no
// fingerprint (it is dropped).
std::optional<DiscoveryState> withSighting(const DiscoveryState &state, const Device &found, const QDateTime &now);

// The table without the peers last seen more than peerExpiryMs before now; absent when none goes.
std::optional<DiscoveryState> withoutExpired(const DiscoveryState &state, const QDateTime &now);

// Online devices first, then by lower-case alias.
bool compareDevices(const Device &a, const Device &b);
QList<Device> nearbyDevices(const DiscoveryState &state);

} // namespace varnesk
