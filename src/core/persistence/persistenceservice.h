#pragma once

#include "core/persistence/preferencesstore.h"
#include "i18n/applocale.h"
#include "models/device.h"
#include "models/persistence/favoritedevice.h"
#include "models/persistence/preferenceenums.h"
#include "models/persistence/storedsecuritycontext.h"

#include <QList>

#include <memory>

namespace varnesk {

class DataProtection;
class LocaleSettings;

// Everything reads and writes preferences through here, so keys, defaults and the identity's
// protection live in one place. It caches nothing: the store already answers reads from memory,
// and a second copy could only go stale. A setter completes once the value is stored, and
// throws when it is not, so a caller never reports a change that a restart would lose.
class PersistenceService
{
public:
    // Runs before anything reads a preference, so every later getter finds a value (an alias,
    // an identity) instead of having to invent one. The stored locale is applied to locales, which
    // is borrowed and must outlive the service.
    static QCoro::Task<std::shared_ptr<PersistenceService>> initialize(LocaleSettings &locales);
    // For tests and other hosts that bring their own store and key protection. The locale
    // registry is borrowed: it must outlive the service.
    static QCoro::Task<std::shared_ptr<PersistenceService>> initialize(
        std::shared_ptr<PreferencesStore> store, std::shared_ptr<DataProtection> protection,
        LocaleSettings &locales);

    PersistenceService(std::shared_ptr<PreferencesStore> store,
                       std::shared_ptr<DataProtection> protection, LocaleSettings &locales);

    // Seeds the first alias, so peers see something the user recognises.
    static QCoro::Task<QString> getDeviceName();
    // The fallback when the system gives no name: still a name people can read and tell apart.
    static QString generateRandomAlias();

    // Absent means the user never chose, so the device's locale is followed as it changes.
    std::optional<AppLocale> getLocale() const;
    QString getShowToken() const;
    QString getAlias() const;
    ThemeMode getTheme() const;
    ColorMode getColorMode() const;
    qint64 getPort() const;
    std::optional<QStringList> getNetworkWhitelist() const;
    std::optional<QStringList> getNetworkBlacklist() const;
    QString getMulticastGroup() const;
    std::optional<QString> getDestination() const;
    bool isSaveToGallery() const;
    bool isSaveToHistory() const;
    bool isQuickSave() const;
    bool isQuickSaveFromFavorites() const;
    ReceiveConfirmPolicy getReceiveConfirmPolicy() const;
    std::optional<QString> getReceivePin() const;
    bool isAutoFinish() const;
    bool isMinimizeToTray() const;
    bool isMessageNotificationsEnabled() const;
    bool isHttps() const;
    SendMode getSendMode() const;
    bool getEnableAnimations() const;
    std::optional<DeviceType> getDeviceType() const;
    std::optional<QString> getDeviceModel() const;
    bool getShareViaLinkAutoAccept() const;
    qint64 getDiscoveryTimeout() const;
    bool getAdvancedSettingsEnabled() const;
    // Throws rather than hand out a damaged identity: peers pin its fingerprint, so a silently
    // replaced one would look like a different device.
    StoredSecurityContext getSecurityContext() const;
    // Throws on one unreadable entry rather than drop it, which the next save would make final.
    QList<FavoriteDevice> getFavorites() const;

    QCoro::Task<void> setAlias(QString alias);
    QCoro::Task<void> setTheme(ThemeMode theme);
    QCoro::Task<void> setReceiveConfirmPolicy(ReceiveConfirmPolicy policy);
    QCoro::Task<void> setMinimizeToTray(bool value);
    QCoro::Task<void> setMessageNotificationsEnabled(bool value);
    QCoro::Task<void> setDestination(std::optional<QString> path);
    // The choice is stored first and the switch of texts is not awaited, so a slow or failing
    // switch never loses the choice. Absent clears the choice and awaits the device locale.
    QCoro::Task<void> setLocale(std::optional<AppLocale> locale);

    const std::shared_ptr<PreferencesStore> &store() const { return m_store; }

private:
    QCoro::Task<void> prepare();
    QCoro::Task<void> ensureIdentity();
    QCoro::Task<void> storeNewIdentity();
    QCoro::Task<void> setOptString(std::string key, std::optional<QString> value);

    std::shared_ptr<PreferencesStore> m_store;
    std::shared_ptr<DataProtection> m_protection;
    LocaleSettings *m_locales;
};

} // namespace varnesk
