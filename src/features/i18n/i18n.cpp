/*
 * Gives each QML engine its text singleton. create() looks the engine up in a process-wide table
 * and, when no provider is there, makes one over the engine's locale and registers it; the
 * singleton then passes that provider's change signal on to the bindings. A provider set after the
 * singleton exists does not reach it, so setEngineTranslations() has to come first.
 */
#include "features/i18n/i18n.h"

#include "features/common/providerscope.h"
#include "features/i18n/translationprovider.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "providers/settingsproviders.h"

#include <QHash>

namespace varnesk {

namespace {

QHash<const QQmlEngine *, QPointer<TranslationProvider>> &engineProviders()
{
    // The values are guarded pointers: an entry whose provider was deleted reads as null, and
    // create() then makes a new one.
    static QHash<const QQmlEngine *, QPointer<TranslationProvider>> table;
    return table;
}

// The locale of the engine's scope; a bare engine (no scope) has only the process's.
LocaleSettings &engineLocale(const QQmlEngine &engine)
{
    if (ProviderContainer *scope = providerScope(engine))
        return *scope->read(localeSettingsProvider);
    return LocaleSettings::instance();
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
        provider = new TranslationProvider(engineLocale(*engine), engine);
        setEngineTranslations(*engine, provider);
    }
    return new I18n(provider);
}

void I18n::setEngineTranslations(QQmlEngine &engine, TranslationProvider *provider)
{
    const bool known = engineProviders().contains(&engine);
    engineProviders().insert(&engine, provider);
    // Connected on the first insertion only, so that replacing a provider does not add a second
    // handler. The removal keeps a later engine at the same address from finding this entry.
    if (!known)
        QObject::connect(&engine, &QObject::destroyed,
                         [key = &engine] { engineProviders().remove(key); });
}

TranslationsView *I18n::translations() const
{
    return m_provider ? m_provider->translations() : nullptr;
}

} // namespace varnesk
