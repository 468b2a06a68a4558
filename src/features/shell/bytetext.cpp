#include "features/shell/bytetext.h"

namespace varnesk {

QString oneDecimalUnits(quint64 count, int shift, QStringView unit)
{
    // Whole part and remainder apart so that nothing overflows near the top of the range.
    const quint64 whole = count >> shift;
    const quint64 rest = count & ((quint64(1) << shift) - 1);
    const quint64 tenths = whole * 10 + ((rest * 10 + (quint64(1) << (shift - 1))) >> shift);
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + u' ' + unit;
}

} // namespace varnesk
