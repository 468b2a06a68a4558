/*
 * Writes byte counts as short texts, with integers only. The two formats share the rounding in
 * oneDecimalUnits and differ in how they choose the unit.
 */
#include "features/common/bytetext.h"

#include <algorithm>
#include <bit>

using namespace Qt::StringLiterals;

namespace varnesk {

QString oneDecimalUnits(quint64 count, int shift, QStringView unit)
{
    // Whole part and remainder apart so that nothing overflows near the top of the range.
    const quint64 whole = count >> shift;
    const quint64 rest = count & ((quint64(1) << shift) - 1);
    // Adding half a unit before the shift rounds half up: 1280 with shift 10 has whole 1 and rest
    // 256, so 10 + ((2560 + 512) >> 10) = 13, written 1.3.
    const quint64 tenths = whole * 10 + ((rest * 10 + (quint64(1) << (shift - 1))) >> shift);
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + u' ' + unit;
}

QString formatByteSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + u" B"_s;
    const int shift = bytes < (qint64(1) << 20) ? 10 : bytes < (qint64(1) << 30) ? 20 : 30;
    static const char16_t *const units[] = {u"KB", u"MB", u"GB"};
    return oneDecimalUnits(quint64(bytes), shift, QStringView(units[shift / 10 - 1]));
}

QString formatBytes(qint64 bytes)
{
    if (bytes < 1)
        return u"-"_s;
    static const char16_t *const units[] = {u"B", u"KB", u"MB", u"GB", u"TB"};
    const auto count = quint64(bytes);
    const int bitLength = 64 - std::countl_zero(count);
    // A unit starts at half its size: 512 has 10 bits, giving index 1, while 511 has 9 and stays
    // in B.
    const int index = std::min(bitLength / 10, 4);
    if (index == 0)
        return QString::number(count) + u" B"_s;
    return oneDecimalUnits(count, 10 * index, QStringView(units[index]));
}

} // namespace varnesk
