/*
 * Exposes the stored settings as providers and changes them through SettingsNotifier. Reads go
 * through persistenceProvider, and a setter never assigns state: it writes to the store and then
 * invalidates the provider that reads the value, which makes its watchers read again. The store
 * therefore stays the single source of what the views show.
 */
#include "providers/settingsproviders.h"

#include "core/persistence/settingsreader.h"
#include "i18n/localesettings.h"

using namespace Qt::StringLiterals;

namespace varnesk {

const Provider<std::shared_ptr<PersistenceService>> persistenceProvider(
    u"persistenceProvider"_s, [](Ref) -> std::shared_ptr<PersistenceService> {
        // There is no default store, so the scope has to override this provider before anything
        // below is read.
        throw UnimplementedError(u"PersistenceService must be overridden in the provider scope"_s);
    });

const Provider<LocaleSettings *> localeSettingsProvider(u"localeSettingsProvider"_s,
                                                       [](Ref) { return &LocaleSettings::instance(); });

const Provider<SettingsState> settingsProvider(u"settingsProvider"_s, [](Ref ref) {
    return readSettingsState(*ref.watch(persistenceProvider));
});

const NotifierProvider<SettingsNotifier> settingsNotifierProvider(u"settingsNotifierProvider"_s);

// Kept apart from settingsProvider, so a language change does not make the settings be read again.
const Provider<std::optional<AppLocale>> localeProvider(u"localeProvider"_s, [](Ref ref) {
    return ref.watch(persistenceProvider)->getLocale();
});

const Provider<QList<FavoriteDevice>> favoritesProvider(u"favoritesProvider"_s, [](Ref ref) {
    return ref.watch(persistenceProvider)->getFavorites();
});

// No setter below invalidates this provider or favoritesProvider; code that writes those values
// has to do so itself.
const Provider<StoredSecurityContext> securityProvider(u"securityProvider"_s, [](Ref ref) {
    return ref.watch(persistenceProvider)->getSecurityContext();
});

SettingsState SettingsNotifier::build(Ref ref)
{
    // Watching is what brings a finished write back into the notifier's state.
    return ref.watch(settingsProvider);
}

namespace {

// Write, then invalidate; the notifier may be gone after the write, so only the Ref is used.
template <typename Write>
QCoro::Task<void> writeThenInvalidate(Ref ref, Write write, const ProviderBase &changed)
{
    // The shared pointer keeps the service alive during the write. The write callable is a
    // by-value parameter for the same reason, while changed is a reference and must name a
    // provider that outlives the wait, as the namespace-level ones do.
    const std::shared_ptr<PersistenceService> persistence = ref.read(persistenceProvider);
    // A failed write throws here, so nothing is invalidated and the caller gets the error.
    co_await write(*persistence);
    if (ref.mounted())
        ref.invalidate(changed);
}

} // namespace

QCoro::Task<void> SettingsNotifier::setAlias(QString alias)
{
    // The lambda captures the alias by copy because the setter returns before the write has to be
    // finished. The alias is among the server's settings, so this change also rebuilds the LAN
    // server.
    return writeThenInvalidate(ref(), [alias](PersistenceService &p) { return p.setAlias(alias); },
                               settingsProvider);
}

QCoro::Task<void> SettingsNotifier::setDestination(QString path)
{
    return writeThenInvalidate(ref(), [path](PersistenceService &p) { return p.setDestination(path); },
                               settingsProvider);
}

QCoro::Task<void> SettingsNotifier::setReceiveConfirmPolicy(ReceiveConfirmPolicy policy)
{
    return writeThenInvalidate(
        ref(), [policy](PersistenceService &p) { return p.setReceiveConfirmPolicy(policy); },
        settingsProvider);
}

QCoro::Task<void> SettingsNotifier::setMinimizeToTray(bool value)
{
    return writeThenInvalidate(ref(), [value](PersistenceService &p) { return p.setMinimizeToTray(value); },
                               settingsProvider);
}

QCoro::Task<void> SettingsNotifier::setMessageNotifications(bool value)
{
    return writeThenInvalidate(
        ref(), [value](PersistenceService &p) { return p.setMessageNotificationsEnabled(value); },
        settingsProvider);
}

QCoro::Task<void> SettingsNotifier::setTheme(ThemeMode theme)
{
    // The theme is not among them, so the server keeps running.
    return writeThenInvalidate(ref(), [theme](PersistenceService &p) { return p.setTheme(theme); },
                               settingsProvider);
}

QCoro::Task<void> SettingsNotifier::setLocale(std::optional<AppLocale> locale)
{
    // Invalidates localeProvider, the one that reads this value; an empty locale is handed to the
    // store as it is.
    return writeThenInvalidate(ref(), [locale](PersistenceService &p) { return p.setLocale(locale); },
                               localeProvider);
}

} // namespace varnesk
