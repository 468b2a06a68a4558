#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace varnesk {

// count / 2^shift with one decimal, rounded half up in exact integers, then a space and the
// unit: (1536, 10, "KB") -> "1.5 KB". shift is 10 to 40.
QString oneDecimalUnits(quint64 count, int shift, QStringView unit);

} // namespace varnesk
