#pragma once

#include "framework/http/tlsconfig.h" // certificateFingerprint
#include "models/persistence/storedsecuritycontext.h"

#include <QByteArrayView>
#include <QString>

#include <qcoro/qcorotask.h>

namespace varnesk {

// A new identity: RSA 2048 (e = 65537), a self-signed X.509 v3 certificate with serial 1, signed
// with SHA-256, valid 3650 days, without extensions. Blocks for the key generation; throws a
// TlsException carrying the OpenSSL error text.
StoredSecurityContext generateSecurityContext();

// generateSecurityContext on a worker thread, so the event loop keeps running.
QCoro::Task<StoredSecurityContext> generateSecurityContextInBackground();

// Upper-case hex SHA-256 of the DER inside a certificate PEM (CRLF or LF lines, blank lines and
// the armour ignored). Bad base64 is a FormatException.
QString calculateHashOfCertificate(const QString &certificatePem);

// The certificate's SubjectPublicKeyInfo as a PEM public key block.
QString extractPublicKeyFromCertificate(const QString &certificatePem);

// Fingerprints compare ignoring case.
bool sameFingerprint(QStringView a, QStringView b);

} // namespace varnesk
