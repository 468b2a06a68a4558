#pragma once

#include "framework/json.h"

#include <QString>

namespace varnesk {

// A remembered peer, stored as one JSON object text per entry.
struct FavoriteDevice
{
    QString id;
    QString fingerprint;
    QString ip;
    qint64 port = 0;
    QString alias;
    bool customAlias = false;

    bool operator==(const FavoriteDevice &) const = default;
    QString toString() const;

    Json toJson() const;
    // Every field but customAlias (default false) is required.
    static FavoriteDevice fromJson(const Json &json);
};

size_t qHash(const FavoriteDevice &device, size_t seed = 0) noexcept;

} // namespace varnesk
