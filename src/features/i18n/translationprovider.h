#pragma once

#include "features/i18n/translationsview.h"
#include "i18n/localesettings.h"

#include <QHash>
#include <QObject>

namespace varnesk {

// The current translations for the views. Bindings read `translations.text(key)`; the property
// changes when the locale does, so every such binding is evaluated again.
class TranslationProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(varnesk::TranslationsView *translations READ translations NOTIFY translationsChanged)

public:
    explicit TranslationProvider(LocaleSettings &settings, QObject *parent = nullptr);

    TranslationsView *translations() const { return m_current; }

Q_SIGNALS:
    void translationsChanged();

private:
    void update();

    LocaleSettings &m_settings;
    QHash<const Translations *, TranslationsView *> m_views;
    TranslationsView *m_current = nullptr;
};

} // namespace varnesk
