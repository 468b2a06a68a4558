/*
 * Checks an id by the position of its characters, without parsing it into a UUID. The throwing
 * variant names the id by the caller's word, not by its text.
 */
#include "models/group/dto/uuidform.h"

#include "framework/errors.h"

using namespace Qt::StringLiterals;

namespace varnesk {

bool isUuidForm(QStringView id)
{
    if (id.size() != 36)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar c = id[i];
        // Groups of 8, 4, 4 and 4 digits put the hyphens at 8, 13, 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')
                     || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

void requireUuidForm(QStringView id, QStringView what)
{
    if (!isUuidForm(id))
        throw FormatException(what.toString() + u" is not a valid id"_s);
}

} // namespace varnesk
