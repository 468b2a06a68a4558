#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace varnesk {

// The longest detached signature file the download accepts.
inline constexpr qint64 maxSignatureSize = 1024;

// Checks a detached Ed25519 signature (64 raw bytes) over the whole file against a PEM public
// key, which must be an Ed25519 key. Throws UpdateException when the key is missing or not
// usable, the signature malformed, or it does not verify. Reads the file mapped.
void verifyInstallerSignature(const QString &filePath, const QByteArray &signature, const QByteArray &publicKeyPem);

// The same on a worker thread, so a large installer does not stall the views.
QCoro::Task<void> verifyInstallerSignatureInBackground(QString filePath, QByteArray signature,
                                                       QByteArray publicKeyPem);

} // namespace varnesk
