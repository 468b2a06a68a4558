/*
 * Moves the four texts of the identity to and from JSON, and prints the record with placeholders
 * instead. Unlike the printed form, the JSON holds the real values, private key included, so it
 * must not be logged.
 */
#include "models/persistence/storedsecuritycontext.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace varnesk {

QString StoredSecurityContext::toString() const
{
    // Built from no field at all, so any two contexts print alike.
    return u"StoredSecurityContext(<privateKey>, <publicKey>, <certificate>, <certificateHash>)"_s;
}

Json StoredSecurityContext::toJson() const
{
    Json json = Json::object();
    json["privateKey"] = varnesk::toJson(privateKey);
    json["publicKey"] = varnesk::toJson(publicKey);
    json["certificate"] = varnesk::toJson(certificate);
    json["certificateHash"] = varnesk::toJson(certificateHash);
    return json;
}

StoredSecurityContext StoredSecurityContext::fromJson(const Json &json)
{
    StoredSecurityContext c;
    c.privateKey = requireString(json, "privateKey");
    c.publicKey = requireString(json, "publicKey");
    c.certificate = requireString(json, "certificate");
    c.certificateHash = requireString(json, "certificateHash");
    return c;
}

} // namespace varnesk

QDebug operator<<(QDebug debug, const varnesk::StoredSecurityContext &context)
{
    // Puts the stream's settings back on return, so noquote() affects only this record and not
    // what the caller prints next.
    QDebugStateSaver saver(debug);
    debug.noquote() << context.toString();
    return debug;
}
