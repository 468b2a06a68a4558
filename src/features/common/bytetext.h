#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace varnesk {

// count / 2^shift with one decimal, rounded half up in exact integers, then a space and the
// unit: (1536, 10, "KB") -> "1.5 KB". shift is 10 to 40.
QString oneDecimalUnits(quint64 count, int shift, QStringView unit);

// A size in B, KB, MB or GB, 1024 of a unit to the next, one decimal above B: 1536 -> "1.5 KB",
// 1048575 -> "1024.0 KB", 5 TiB -> "5120.0 GB". Counts below 1024 are written whole.
QString formatByteSize(qint64 bytes);

// The receive dialog's form: "-" below 1, else in B, KB, MB, GB or TB chosen by the count's bit
// length (a tenth of it, capped at TB), one decimal above B, rounded half up, with '.' in every
// locale: 511 -> "511 B", 512 -> "0.5 KB", 1280 -> "1.3 KB".
QString formatBytes(qint64 bytes);

} // namespace varnesk
