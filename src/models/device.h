#pragma once

#include "framework/json.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>

namespace varnesk {

enum class DeviceType { mobile, desktop, web, headless, server };

template <>
struct EnumNames<DeviceType>
{
    static constexpr std::array<std::string_view, 5> names{"mobile", "desktop", "web", "headless",
                                                           "server"};
};

struct MulticastDiscovery
{
    bool operator==(const MulticastDiscovery &) const = default;
};

struct HttpDiscovery
{
    QString ip;
    bool operator==(const HttpDiscovery &) const = default;
};

struct SignalingDiscovery
{
    QString signalingServer;
    bool operator==(const SignalingDiscovery &) const = default;
};

// How a peer was seen. Equal when the same variant with equal fields, so a set holds one
// multicast sighting and one HTTP sighting per address.
struct DiscoveryMethod
{
    std::variant<MulticastDiscovery, HttpDiscovery, SignalingDiscovery> value;

    DiscoveryMethod(MulticastDiscovery m) : value(m) {}
    DiscoveryMethod(HttpDiscovery m) : value(std::move(m)) {}
    DiscoveryMethod(SignalingDiscovery m) : value(std::move(m)) {}

    bool operator==(const DiscoveryMethod &) const = default;
    QString toString() const;
    Json toJson() const;
};

size_t qHash(const DiscoveryMethod &method, size_t seed = 0) noexcept;

struct Device
{
    std::optional<QString> signalingId;
    std::optional<QString> ip;
    QString version;
    qint64 port = 0;
    bool https = false;
    QString fingerprint;
    QString alias;
    std::optional<QString> deviceModel;
    DeviceType deviceType = DeviceType::desktop;
    bool download = false;
    QSet<DiscoveryMethod> discoveryMethods;

    bool operator==(const Device &) const = default;
    QString toString() const;

    // JSON by field name. Reading needs every required key; an unknown device type reads as
    // desktop; discovery methods cannot be read back (the base type names no variant).
    Json toJson() const;
    static Device fromJson(const Json &json);

    Device withDiscoveryMethods(QSet<DiscoveryMethod> methods) const
    {
        Device copy = *this;
        copy.discoveryMethods = std::move(methods);
        return copy;
    }
};

size_t qHash(const Device &device, size_t seed = 0) noexcept;

// What the platform reports about this device.
struct DeviceInfoResult
{
    DeviceType deviceType = DeviceType::desktop;
    std::optional<QString> deviceModel;

    bool operator==(const DeviceInfoResult &) const = default;
    QString toString() const;
};

// Text forms shared by the records: absent values print as "null".
QString recordText(const std::optional<QString> &value);
QString recordText(bool value);

} // namespace varnesk
