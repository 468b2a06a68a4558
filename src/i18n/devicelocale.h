#pragma once

#include "i18n/applocale.h"

#include <QStringList>

namespace varnesk {

// The operating system's preferred user-interface languages as language tags, most preferred
// first. On Linux: LANGUAGE (colon-separated), then LC_ALL, LC_MESSAGES and LANG.
QStringList deviceLocaleTags();

// A POSIX locale name as a language tag: the codeset is dropped, the modifiers @latin and
// @cyrillic become the script, "C" and "POSIX" give an empty text. "sr_RS@latin" is "sr-Latn-RS".
QString posixLocaleTag(QStringView name);

// The first preferred locale that parses to a locale other than English; an English result only
// when that tag's language is en; English when the list is exhausted.
AppLocale resolveDeviceLocale(const QStringList &tags);

} // namespace varnesk
