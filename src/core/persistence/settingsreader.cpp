/*
 * Copies the stored preferences through the service's getters into one SettingsState record. The
 * record is a snapshot: a setter called on the service afterwards does not change it, so a holder
 * has to read again or update its own copy. Locale, identity and favorites are not part of the
 * copy.
 */
#include "core/persistence/settingsreader.h"

#include "core/persistence/persistenceservice.h"

namespace varnesk {

SettingsState readSettingsState(const PersistenceService &p)
{
    // A field that gets no line below keeps whatever SettingsState starts with, and the compiler
    // does not point that out.
    SettingsState s;
    s.showToken = p.getShowToken();
    s.alias = p.getAlias();
    s.theme = p.getTheme();
    s.colorMode = p.getColorMode();
    s.port = p.getPort();
    s.networkWhitelist = p.getNetworkWhitelist();
    s.networkBlacklist = p.getNetworkBlacklist();
    s.multicastGroup = p.getMulticastGroup();
    s.destination = p.getDestination();
    s.saveToGallery = p.isSaveToGallery();
    s.saveToHistory = p.isSaveToHistory();
    s.quickSave = p.isQuickSave();
    s.quickSaveFromFavorites = p.isQuickSaveFromFavorites();
    s.receiveConfirmPolicy = p.getReceiveConfirmPolicy();
    s.receivePin = p.getReceivePin();
    s.autoFinish = p.isAutoFinish();
    s.minimizeToTray = p.isMinimizeToTray();
    s.messageNotifications = p.isMessageNotificationsEnabled();
    s.https = p.isHttps();
    s.sendMode = p.getSendMode();
    s.saveWindowPlacement = false;
    s.enableAnimations = p.getEnableAnimations();
    s.deviceType = p.getDeviceType();
    s.deviceModel = p.getDeviceModel();
    s.shareViaLinkAutoAccept = p.getShareViaLinkAutoAccept();
    s.discoveryTimeout = p.getDiscoveryTimeout();
    s.advancedSettings = p.getAdvancedSettingsEnabled();
    return s;
}

} // namespace varnesk
