/*
 * Writes a remembered device to a JSON object and reads it back by key, with a text form and a
 * hash beside it. Both directions use the same six keys, so entries already stored depend on their
 * spelling.
 */
#include "models/persistence/favoritedevice.h"

#include "models/device.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace varnesk {

QString FavoriteDevice::toString() const
{
    return u"FavoriteDevice(id: "_s + id + u", fingerprint: "_s + fingerprint + u", ip: "_s + ip
        + u", port: "_s + QString::number(port) + u", alias: "_s + alias + u", customAlias: "_s
        + recordText(customAlias) + u')';
}

Json FavoriteDevice::toJson() const
{
    Json json = Json::object();
    json["id"] = varnesk::toJson(id);
    json["fingerprint"] = varnesk::toJson(fingerprint);
    json["ip"] = varnesk::toJson(ip);
    json["port"] = port;
    json["alias"] = varnesk::toJson(alias);
    json["customAlias"] = customAlias;
    return json;
}

FavoriteDevice FavoriteDevice::fromJson(const Json &json)
{
    // Filled by name rather than by position, so the order of the struct's fields does not matter
    // here.
    FavoriteDevice d;
    d.id = requireString(json, "id");
    d.fingerprint = requireString(json, "fingerprint");
    d.ip = requireString(json, "ip");
    d.port = requireInt(json, "port");
    d.alias = requireString(json, "alias");
    // An entry without this key reads as false. Since toJson always writes the key, such an entry
    // gains "customAlias": false once it is written again.
    d.customAlias = optionalBool(json, "customAlias").value_or(false);
    return d;
}

size_t qHash(const FavoriteDevice &d, size_t seed) noexcept
{
    return qHashMulti(seed, d.id, d.fingerprint, d.ip, d.port, d.alias, d.customAlias);
}

} // namespace varnesk
