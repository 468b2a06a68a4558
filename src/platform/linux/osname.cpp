/*
 * Supplies the Linux answer to operatingSystemName() as a fixed literal.
 */
#include "platform/osname.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString operatingSystemName()
{
    return u"Linux"_s;
}

} // namespace varnesk
