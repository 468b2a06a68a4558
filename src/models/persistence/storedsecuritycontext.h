#pragma once

#include "framework/json.h"

#include <QString>

namespace varnesk {

// This device's identity. The private key is secret: the text form (and so every log line or
// debug print of the record) never shows any of the four values.
struct StoredSecurityContext
{
    QString privateKey;      // PKCS#1 PEM
    QString publicKey;       // SubjectPublicKeyInfo PEM
    QString certificate;     // PEM
    QString certificateHash; // upper-case hex SHA-256 of the certificate's DER

    bool operator==(const StoredSecurityContext &) const = default;
    QString toString() const;

    Json toJson() const;
    // All four keys are required texts.
    static StoredSecurityContext fromJson(const Json &json);
};

} // namespace varnesk

class QDebug;
QDebug operator<<(QDebug debug, const varnesk::StoredSecurityContext &context);
