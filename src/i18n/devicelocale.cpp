/*
 * Turns POSIX locale names into language tags and picks the interface locale from a list of tags
 * in order of preference.
 */
#include "i18n/devicelocale.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

QString posixLocaleTag(QStringView name)
{
    QStringView rest = name.trimmed();
    QStringView modifier;
    // The modifier comes last in a name, so it is cut before the codeset: "sr_RS.UTF-8@latin"
    // leaves "latin" and "sr_RS.UTF-8", then "sr_RS". Cutting at the dot first would lose it.
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.sliced(at + 1);
        rest = rest.first(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0)
        rest = rest.first(dot);
    if (rest.isEmpty() || rest == u"C" || rest == u"POSIX")
        return {};
    QString script;
    // Other modifiers, such as @euro, name no script and are dropped.
    if (modifier == u"latin")
        script = u"Latn"_s;
    else if (modifier == u"cyrillic")
        script = u"Cyrl"_s;
    const qsizetype sep = rest.indexOf(u'_');
    const QStringView language = sep < 0 ? rest : rest.first(sep);
    const QStringView region = sep < 0 ? QStringView() : rest.sliced(sep + 1);
    QString tag = language.toString();
    if (!script.isEmpty())
        tag += u'-' + script;
    if (!region.isEmpty())
        tag += u'-' + region;
    return tag;
}

AppLocale resolveDeviceLocale(const QStringList &tags)
{
    for (const QString &tag : tags) {
        const AppLocale locale = AppLocaleUtils::parse(tag);
        if (locale != AppLocale::en)
            return locale;
        // parse answers English for unknown tags as well, so the language itself decides: "xx-YY"
        // is passed over for a following "de-DE", while "en-US" ends the search.
        const QStringView language = QStringView(tag).first(
            std::find_if(tag.cbegin(), tag.cend(), [](QChar c) { return c == u'-' || c == u'_'; })
            - tag.cbegin());
        if (language == u"en")
            return locale;
    }
    return AppLocale::en;
}

} // namespace varnesk
