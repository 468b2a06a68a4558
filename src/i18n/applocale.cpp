/*
 * Maps locale tags to the supported locales and back, through one constant table indexed by the
 * enum value. A tag goes through parse, which splits it and checks the form of each part, and then
 * through match, which searches the table in registry order. The accessors and languageTag read
 * the same table in the other direction, and parsing what languageTag gives for a locale leads
 * back to that locale. Malformed or unmatched input ends as English, so a caller can't tell it
 * from a real English result.
 */
#include "i18n/applocale.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// One table row; the views point at string literals, so they stay valid for the whole run.
struct LocaleInfo
{
    QStringView name;
    QStringView language;
    QStringView script;
    QStringView region;
};

// Row n describes the enum value n, so a locale must be added or moved here, in AppLocale and in
// appLocaleCount together. With too few rows the array would still compile, padded with empty
// ones. Order also decides matches: ptBr stands before ptPt, so a bare "pt" gives ptBr.
constexpr std::array<LocaleInfo, appLocaleCount> registry{{
    {u"en", u"en", {}, {}},     {u"ar", u"ar", {}, {}},   {u"az", u"az", {}, {}},
    {u"bg", u"bg", {}, {}},     {u"bn", u"bn", {}, {}},   {u"ca", u"ca", {}, {}},
    {u"cs", u"cs", {}, {}},     {u"da", u"da", {}, {}},   {u"de", u"de", {}, {}},
    {u"el", u"el", {}, {}},     {u"et", u"et", {}, {}},   {u"eu", u"eu", {}, {}},
    {u"fa", u"fa", {}, {}},     {u"fi", u"fi", {}, {}},   {u"fr", u"fr", {}, {}},
    {u"gl", u"gl", {}, {}},     {u"gu", u"gu", {}, {}},   {u"he", u"he", {}, {}},
    {u"hi", u"hi", {}, {}},     {u"hu", u"hu", {}, {}},   {u"id", u"id", {}, {}},
    {u"it", u"it", {}, {}},     {u"ja", u"ja", {}, {}},   {u"km", u"km", {}, {}},
    {u"ko", u"ko", {}, {}},     {u"ml", u"ml", {}, {}},   {u"mn", u"mn", {}, {}},
    {u"ms", u"ms", {}, {}},     {u"ne", u"ne", {}, {}},   {u"nl", u"nl", {}, {}},
    {u"pl", u"pl", {}, {}},     {u"ro", u"ro", {}, {}},   {u"ru", u"ru", {}, {}},
    {u"si", u"si", {}, {}},     {u"sk", u"sk", {}, {}},   {u"sl", u"sl", {}, {}},
    {u"sr", u"sr", {}, {}},     {u"sv", u"sv", {}, {}},   {u"ta", u"ta", {}, {}},
    {u"th", u"th", {}, {}},     {u"tr", u"tr", {}, {}},   {u"uk", u"uk", {}, {}},
    {u"ur", u"ur", {}, {}},     {u"vi", u"vi", {}, {}},
    {u"enIn", u"en", {}, u"IN"},
    {u"esEs", u"es", {}, u"ES"},
    {u"filPh", u"fil", {}, u"PH"},
    {u"ptBr", u"pt", {}, u"BR"},
    {u"ptPt", u"pt", {}, u"PT"},
    {u"srCyrl", u"sr", u"Cyrl", {}},
    {u"zhCn", u"zh", {}, u"CN"},
    {u"zhHk", u"zh", {}, u"HK"},
    {u"zhTw", u"zh", {}, u"TW"},
}};

// No range check: the value must be a declared enumerator.
const LocaleInfo &info(AppLocale locale)
{
    return registry[static_cast<std::size_t>(locale)];
}

// These four tests accept ASCII alone, unlike QChar's own, which would let letters and digits of
// other alphabets into a tag.
bool isLower(QChar c) { return c >= u'a' && c <= u'z'; }
bool isUpper(QChar c) { return c >= u'A' && c <= u'Z'; }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isLetter(QChar c) { return isLower(c) || isUpper(c); }

template <typename Pred>
bool all(QStringView part, Pred pred)
{
    return std::all_of(part.begin(), part.end(), pred);
}

// "cyrl" and "CYRL" name the same script as "Cyrl".
QString titleCase(QStringView script)
{
    // An empty script stays empty, since left and mid accept positions past the end.
    return script.left(1).toString().toUpper() + script.mid(1).toString().toLower();
}

} // namespace

QStringView languageCode(AppLocale locale) { return info(locale).language; }
QStringView scriptCode(AppLocale locale) { return info(locale).script; }
QStringView regionCode(AppLocale locale) { return info(locale).region; }
QStringView appLocaleName(AppLocale locale) { return info(locale).name; }

// Script goes before region, the order in which parse expects them.
QString languageTag(AppLocale locale)
{
    const LocaleInfo &i = info(locale);
    QString tag = i.language.toString();
    if (!i.script.isEmpty())
        tag += u'-' + i.script;
    if (!i.region.isEmpty())
        tag += u'-' + i.region;
    return tag;
}

QString appLocaleText(AppLocale locale)
{
    return u"AppLocale."_s + appLocaleName(locale);
}

const QList<AppLocale> &allAppLocales()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const QList<AppLocale> locales = [] {
        QList<AppLocale> list;
        for (int i = 0; i < appLocaleCount; ++i)
            list.append(static_cast<AppLocale>(i));
        return list;
    }();
    return locales;
}

// Tries an exact row first, then rows of the same language, then the region alone. The script
// counts in the exact pass only: "zh", "Hant", "TW" has no exact row, but among the three zh rows
// the region picks zhTw. Codes are compared case-sensitively, so callers pass them in the table's
// case.
AppLocale AppLocaleUtils::match(QStringView language, QStringView script, QStringView region)
{
    const QList<AppLocale> &locales = allAppLocales();
    for (AppLocale l : locales) {
        const LocaleInfo &i = info(l);
        if (i.language == language && i.script == script && i.region == region)
            return l;
    }
    QList<AppLocale> candidates;
    for (AppLocale l : locales) {
        if (info(l).language == language)
            candidates.append(l);
    }
    // An unknown language is matched by region: "xx" with "BR" gives ptBr. Without a region the
    // first row already matches, because its region is empty too, and that is en.
    if (candidates.isEmpty()) {
        for (AppLocale l : locales) {
            if (info(l).region == region)
                return l;
        }
        return AppLocale::en;
    }
    if (!region.isEmpty()) {
        for (AppLocale l : std::as_const(candidates)) {
            if (info(l).region == region)
                return l;
        }
    }
    // No row has this region, so the first of the language wins: "de" with "AT" gives de.
    return candidates.first();
}

// Accepts a language, an optional script and an optional region, in that order, separated by "-"
// or "_". The language must be lower case and a letter region upper case, while the script may
// have any case: "zh_hant_TW" is matched as zh, Hant, TW, but "zh-tw" gives English.
AppLocale AppLocaleUtils::parse(QStringView tag)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    // Running one step past the end closes the last part. An empty tag thus still yields one empty
    // part, which makes parts[0] below valid; its length then fails the language check.
    for (qsizetype i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == u'-' || tag[i] == u'_') {
            parts.append(tag.sliced(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() > 3)
        return AppLocale::en;
    const QStringView language = parts[0];
    if (language.size() < 2 || language.size() > 3 || !all(language, isLower))
        return AppLocale::en;
    QString script;
    QStringView region;
    qsizetype next = 1;
    // Without a script, next stays at 1 and the same part is tried as a region.
    if (next < parts.size() && parts[next].size() == 4 && all(parts[next], isLetter))
        script = titleCase(parts[next++]);
    if (next < parts.size()) {
        const QStringView part = parts[next++];
        const bool letters = part.size() == 2 && all(part, isUpper);
        // Three digits are a numeric area code: "es-419" passes here and, with no such region in
        // the table, matches esEs.
        const bool digits = part.size() == 3 && all(part, isDigit);
        if (!letters && !digits)
            return AppLocale::en;
        region = part;
    }
    // A part left over makes the whole tag malformed: "de-AT-CH" gives English, not de.
    if (next != parts.size())
        return AppLocale::en;
    return match(language, script, region);
}

QList<QLocale> AppLocaleUtils::supportedLocales()
{
    QList<QLocale> list;
    for (AppLocale l : allAppLocales())
        list.append(QLocale(languageTag(l)));
    return list;
}

} // namespace varnesk
