#pragma once

#include "core/persistence/persistenceservice.h"
#include "framework/provider/provider.h"
#include "models/state/settingsstate.h"

#include <memory>

namespace varnesk {

class LocaleSettings;
class SettingsNotifier;

// The preferences service; the start-up overrides it in the root scope with the initialised one.
extern const Provider<std::shared_ptr<PersistenceService>> persistenceProvider;
// Every stored setting; rebuilt on invalidation, readers notified only when it differs by value.
extern const Provider<SettingsState> settingsProvider;
extern const NotifierProvider<SettingsNotifier> settingsNotifierProvider;
// The locale registry the views read their texts from: the process's own, unless a scope
// (a test's) overrides it with one of its own.
extern const Provider<LocaleSettings *> localeSettingsProvider;
// Absent: follow the device locale.
extern const Provider<std::optional<AppLocale>> localeProvider;
extern const Provider<QList<FavoriteDevice>> favoritesProvider;
// This device's identity, fixed for the life of the process.
extern const Provider<StoredSecurityContext> securityProvider;

// The only writer of settings: each setter stores one value, then has the record rebuilt. A
// failed write reaches the caller and nothing is rebuilt.
class SettingsNotifier : public Notifier<SettingsState>
{
public:
    SettingsState build(Ref ref) override;

    QCoro::Task<void> setAlias(QString alias);
    QCoro::Task<void> setDestination(QString path);
    QCoro::Task<void> setReceiveConfirmPolicy(ReceiveConfirmPolicy policy);
    QCoro::Task<void> setMinimizeToTray(bool value);
    QCoro::Task<void> setMessageNotifications(bool value);
    QCoro::Task<void> setTheme(ThemeMode theme);
    // Stores or removes the locale and switches it; the settings record is not touched.
    QCoro::Task<void> setLocale(std::optional<AppLocale> locale);
};

} // namespace varnesk
