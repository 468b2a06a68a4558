/*
 * Collects the preferred locales from the environment, in order of precedence; unset variables and
 * "C" become empty tags and are skipped, while duplicates stay.
 */
#include "i18n/devicelocale.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QStringList deviceLocaleTags()
{
    QStringList names = qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts);
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        names.append(qEnvironmentVariable(variable));
    QStringList tags;
    for (const QString &name : std::as_const(names)) {
        QString tag = posixLocaleTag(name);
        if (!tag.isEmpty())
            tags.append(std::move(tag));
    }
    return tags;
}

} // namespace varnesk
