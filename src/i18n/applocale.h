#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace varnesk {

// The user-interface locales, in registry order: the order of the supported-locale list and the
// order in which a best match is searched. `en` is the base of every lookup.
enum class AppLocale {
    en, ar, az, bg, bn, ca, cs, da, de, el,
    et, eu, fa, fi, fr, gl, gu, he, hi, hu,
    id, it, ja, km, ko, ml, mn, ms, ne, nl,
    pl, ro, ru, si, sk, sl, sr, sv, ta, th,
    tr, uk, ur, vi,
    enIn, esEs, filPh, ptBr, ptPt, srCyrl, zhCn, zhHk, zhTw,
};

inline constexpr int appLocaleCount = 53;

// The codes that are present (language, script, region) joined by "-": "en", "zh-CN", "sr-Cyrl".
QString languageTag(AppLocale locale);
QStringView languageCode(AppLocale locale);
QStringView scriptCode(AppLocale locale);   // empty when the locale has none
QStringView regionCode(AppLocale locale);   // empty when the locale has none
QStringView appLocaleName(AppLocale locale); // "zhCn"
QString appLocaleText(AppLocale locale);      // the text form, "AppLocale.zhCn"

// The locale whose texts a key falls back to: `sr` for `srCyrl`, `en` for every other locale and
// none for `en` itself.
std::optional<AppLocale> parentLocale(AppLocale locale);

const QList<AppLocale> &allAppLocales();

struct AppLocaleUtils
{
    static constexpr AppLocale baseLocale = AppLocale::en;

    // The supported locale that best matches the tag; English when the tag is malformed or
    // nothing matches. It never switches the current locale.
    static AppLocale parse(QStringView tag);

    // Best match of already split codes (an empty part is absent).
    static AppLocale match(QStringView language, QStringView script, QStringView region);

    // The registry as Qt locale values, in registry order, for the views' toolkit.
    static QList<QLocale> supportedLocales();
};

} // namespace varnesk
