/*
 * Gives the device records their text, JSON and hash forms, and reads a device back from JSON. A
 * device's toString() and toJson() call the same method on each of its discovery methods, and its
 * qHash() nests theirs in the same way, in line with the defaulted equality. fromJson() throws a
 * FormatException at the first field it refuses, so a caller gets a complete device or none.
 */
#include "models/device.h"

#include "framework/errors.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

QString recordText(const std::optional<QString> &value)
{
    return value ? *value : u"null"_s;
}

QString recordText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString DiscoveryMethod::toString() const
{
    if (std::holds_alternative<MulticastDiscovery>(value))
        return u"MulticastDiscovery()"_s;
    if (const auto *http = std::get_if<HttpDiscovery>(&value))
        return u"HttpDiscovery(ip: "_s + http->ip + u')';
    // std::get throws on the wrong variant; the two tests above leave only this one.
    return u"SignalingDiscovery(signalingServer: "_s
        + std::get<SignalingDiscovery>(value).signalingServer + u')';
}

Json DiscoveryMethod::toJson() const
{
    Json json = Json::object();
    // Only the held variant's field is written: {"ip": ...}, {"signalingServer": ...}, or {} for
    // multicast.
    if (const auto *http = std::get_if<HttpDiscovery>(&value))
        json["ip"] = varnesk::toJson(http->ip);
    else if (const auto *sig = std::get_if<SignalingDiscovery>(&value))
        json["signalingServer"] = varnesk::toJson(sig->signalingServer);
    return json;
}

size_t qHash(const DiscoveryMethod &method, size_t seed) noexcept
{
    // The numbers 0 to 2 tell the variants apart, so an HTTP and a signaling entry with the same
    // text feed different input to the hash.
    if (const auto *http = std::get_if<HttpDiscovery>(&method.value))
        return qHashMulti(seed, 1, http->ip);
    if (const auto *sig = std::get_if<SignalingDiscovery>(&method.value))
        return qHashMulti(seed, 2, sig->signalingServer);
    return qHashMulti(seed, 0);
}

QString Device::toString() const
{
    // Sets have no order; sort the texts so equal devices print alike.
    QStringList methods;
    for (const auto &m : discoveryMethods)
        methods << m.toString();
    methods.sort();
    return u"Device(signalingId: "_s + recordText(signalingId) + u", ip: "_s + recordText(ip)
        + u", version: "_s + version + u", port: "_s + QString::number(port) + u", https: "_s
        + recordText(https) + u", fingerprint: "_s + fingerprint + u", alias: "_s + alias
        + u", deviceModel: "_s + recordText(deviceModel) + u", deviceType: "_s
        + enumName(deviceType) + u", download: "_s + recordText(download)
        + u", discoveryMethods: {"_s + methods.join(u", "_s) + u"})"_s;
}

Json Device::toJson() const
{
    Json json = Json::object();
    // The qualifier is needed: inside a member named toJson the bare name finds the member and
    // hides the free functions.
    json["signalingId"] = varnesk::toJson(signalingId);
    json["ip"] = varnesk::toJson(ip);
    json["version"] = varnesk::toJson(version);
    json["port"] = port;
    json["https"] = https;
    json["fingerprint"] = varnesk::toJson(fingerprint);
    json["alias"] = varnesk::toJson(alias);
    json["deviceModel"] = varnesk::toJson(deviceModel);
    json["deviceType"] = std::string(enumNameView(deviceType));
    json["download"] = download;
    Json methods = Json::array();
    for (const auto &m : discoveryMethods)
        methods.push_back(m.toJson());
    json["discoveryMethods"] = std::move(methods);
    return json;
}

namespace {

bool requireBool(const Json &json, std::string_view key)
{
    auto value = optionalBool(json, key);
    // An empty result becomes an error that names the key, which makes the dereference below
    // valid.
    if (!value)
        throw FormatException(QString::fromUtf8(key.data(), qsizetype(key.size()))
                              + u" must be a boolean"_s);
    return *value;
}

} // namespace

Device Device::fromJson(const Json &json)
{
    if (!json.is_object())
        throw FormatException(u"Device must be a JSON object"_s);
    Device d;
    d.signalingId = optionalString(json, "signalingId");
    d.ip = optionalString(json, "ip");
    d.version = requireString(json, "version");
    d.port = requireInt(json, "port");
    d.https = requireBool(json, "https");
    d.fingerprint = requireString(json, "fingerprint");
    d.alias = requireString(json, "alias");
    d.deviceModel = optionalString(json, "deviceModel");
    // A missing or non-string type fails here, while an unknown name such as "tablet" goes on to
    // the fallback.
    const Json *type = jsonFind(json, "deviceType");
    if (!type || !type->is_string())
        throw FormatException(u"deviceType must be a string"_s);
    d.deviceType = enumByName<DeviceType>(*type).value_or(DeviceType::desktop);
    d.download = requireBool(json, "download");
    const Json *methods = jsonFind(json, "discoveryMethods");
    if (!methods || !methods->is_array())
        throw FormatException(u"discoveryMethods must be a list"_s);
    // Only an empty list passes, so the JSON of a device with discovery methods does not read
    // back; withDiscoveryMethods() can add them to the result.
    if (!methods->empty())
        throw FormatException(u"discoveryMethods contains an invalid entry"_s);
    return d;
}

size_t qHash(const Device &device, size_t seed) noexcept
{
    // Order-independent over the set, like its equality.
    size_t methods = 0;
    // XOR gives the same result in any iteration order, and a set has no duplicates that would
    // cancel each other out.
    for (const auto &m : device.discoveryMethods)
        methods ^= qHash(m);
    // An absent text hashes like an empty one. The two may collide, but equality still tells them
    // apart.
    return qHashMulti(seed, device.signalingId.value_or(QString()), device.ip.value_or(QString()),
                      device.version, device.port, device.https, device.fingerprint, device.alias,
                      device.deviceModel.value_or(QString()), int(device.deviceType),
                      device.download, methods);
}

QString DeviceInfoResult::toString() const
{
    return u"DeviceInfoResult(deviceType: "_s + enumName(deviceType) + u", deviceModel: "_s
        + recordText(deviceModel) + u')';
}

} // namespace varnesk
