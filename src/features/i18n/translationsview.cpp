/*
 * Answers text lookups and the language tag directly from the translations it refers to, with no
 * copy or cache of its own.
 */
#include "features/i18n/translationsview.h"

namespace varnesk {

TranslationsView::TranslationsView(const Translations &translations, QObject *parent)
    : QObject(parent)
    , m_translations(translations)
{
}

QString TranslationsView::localeTag() const
{
    return languageTag(m_translations.locale());
}

QString TranslationsView::text(const QString &key) const
{
    return m_translations.text(key);
}

} // namespace varnesk
