#include "features/i18n/i18n.h"

#include "features/i18n/translationprovider.h"

#include <QHash>

namespace varnesk {

namespace {

QHash<const QQmlEngine *, QPointer<TranslationProvider>> &engineProviders()
{
    static QHash<const QQmlEngine *, QPointer<TranslationProvider>> table;
    return table;
}

} // namespace

I18n::I18n(TranslationProvider *provider, QObject *parent)
    : QObject(parent)
    , m_provider(provider)
{
    connect(provider, &TranslationProvider::translationsChanged, this, &I18n::translationsChanged);
}

I18n *I18n::create(QQmlEngine *engine, QJSEngine *)
{
    TranslationProvider *provider = engineProviders().value(engine);
    if (!provider) {
        provider = new TranslationProvider(LocaleSettings::instance(), engine);
        setEngineTranslations(*engine, provider);
    }
    return new I18n(provider);
}

void I18n::setEngineTranslations(QQmlEngine &engine, TranslationProvider *provider)
{
    const bool known = engineProviders().contains(&engine);
    engineProviders().insert(&engine, provider);
    if (!known)
        QObject::connect(&engine, &QObject::destroyed,
                         [key = &engine] { engineProviders().remove(key); });
}

TranslationsView *I18n::translations() const
{
    return m_provider ? m_provider->translations() : nullptr;
}

} // namespace varnesk
