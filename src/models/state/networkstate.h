#pragma once

#include <QString>
#include <QStringList>

namespace varnesk {

// Where this device is on the LAN: its IPv4 addresses, best first.
struct NetworkState
{
    QStringList localIps;
    bool initialized = false;

    bool operator==(const NetworkState &) const = default;
    QString toString() const;
};

size_t qHash(const NetworkState &state, size_t seed = 0) noexcept;

} // namespace varnesk
