#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace varnesk {

// Strict UTF-8: absent when the bytes are not valid UTF-8 (never replaced silently).
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

// As decodeUtf8Strict, but raises a FormatException naming what was decoded.
QString requireUtf8(QByteArrayView bytes, QStringView what);

// Text that came from a peer, made safe for one log line: control characters are dropped.
QString logSafe(QStringView text);

// FNV-1a over the UTF-16 code units, masked to 31 bits: the same value for the same text on
// every run and machine (qHash is seeded per process), so ids derived from it survive restarts.
quint32 stableTextHash(QStringView text);

} // namespace varnesk
