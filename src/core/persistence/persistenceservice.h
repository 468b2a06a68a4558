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

// The only way to the stored preferences. Keeps no copy: every getter reads the store, every
// setter writes through and completes when the value is stored (a failed write throws).
class PersistenceService
{
public:
    // Prepares the platform store (version, locale, show token, alias, identity, colour mode)
    // and returns the one service of the process.
    static QCoro::Task<std::shared_ptr<PersistenceService>> initialize();
    // The same steps over a given store, key protection and locale registry (the registry
    // must outlive the service).
    static QCoro::Task<std::shared_ptr<PersistenceService>> initialize(
        std::shared_ptr<PreferencesStore> store, std::shared_ptr<DataProtection> protection,
        LocaleSettings &locales);

    PersistenceService(std::shared_ptr<PreferencesStore> store,
                       std::shared_ptr<DataProtection> protection, LocaleSettings &locales);

    // The device name that seeds the first alias: the operating system's name.
    static QCoro::Task<QString> getDeviceName();
    // An adjective, one space and an animal.
    static QString generateRandomAlias();

    // Absent: follow the device locale.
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
    // Throws when the stored identity is damaged or its private key cannot be unprotected.
    StoredSecurityContext getSecurityContext() const;
    // Throws when one stored entry cannot be read.
    QList<FavoriteDevice> getFavorites() const;

    QCoro::Task<void> setAlias(QString alias);
    QCoro::Task<void> setTheme(ThemeMode theme);
    QCoro::Task<void> setReceiveConfirmPolicy(ReceiveConfirmPolicy policy);
    QCoro::Task<void> setMinimizeToTray(bool value);
    QCoro::Task<void> setMessageNotificationsEnabled(bool value);
    QCoro::Task<void> setDestination(std::optional<QString> path);
    // Stores the tag and starts the switch without waiting for it; absent removes the tag and
    // waits until the device locale is applied.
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
