#pragma once

#include "features/i18n/translationsview.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace varnesk {

class TranslationProvider;

// The fixed texts for the views: I18n.translations.text("desktopShell.noGroupSelected"). It is
// the engine's TranslationProvider (set by the entry point), or, when the engine has none, one
// of its own over the locale of the engine's provider scope, so that a locale change
// re-evaluates every binding.
class I18n : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(varnesk::TranslationsView *translations READ translations NOTIFY translationsChanged)

public:
    explicit I18n(TranslationProvider *provider, QObject *parent = nullptr);
    static I18n *create(QQmlEngine *engine, QJSEngine *);

    static void setEngineTranslations(QQmlEngine &engine, TranslationProvider *provider);

    TranslationsView *translations() const;

Q_SIGNALS:
    void translationsChanged();

private:
    QPointer<TranslationProvider> m_provider;
};

} // namespace varnesk
