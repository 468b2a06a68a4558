/*
 * Follows the locale settings and publishes one view per translations object, made on first use
 * and kept, so that returning to an earlier locale hands out the same view again.
 */
#include "features/i18n/translationprovider.h"

namespace varnesk {

TranslationProvider::TranslationProvider(LocaleSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    update();
    connect(&m_settings, &LocaleSettings::localeChanged, this, &TranslationProvider::update);
}

void TranslationProvider::update()
{
    const Translations &current = m_settings.translations();
    TranslationsView *&view = m_views[&current];
    if (!view)
        view = new TranslationsView(current, this);
    // A locale change that leads to the same translations emits nothing.
    if (view == m_current)
        return;
    m_current = view;
    Q_EMIT translationsChanged();
}

} // namespace varnesk
