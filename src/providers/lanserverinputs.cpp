/*
 * Derives the settings, the identity and the favourites from one persistence service, which an
 * override has to supply before they are read. The three providers watch that service, so another
 * instance makes them read again.
 */
#include "providers/lanserverinputs.h"

#include "core/persistence/persistenceservice.h"

using namespace Qt::StringLiterals;

namespace varnesk {

// The lambda names its return type because its body only throws; without it the type would be
// deduced as void.
const Provider<std::shared_ptr<PersistenceService>> persistenceProvider(
    u"persistenceProvider"_s, [](Ref) -> std::shared_ptr<PersistenceService> {
        throw UnimplementedError(u"persistenceProvider must be overridden"_s);
    });

// The snapshot is taken when the provider is built. As a state provider it can be set afterwards;
// a write to the store alone does not alter it.
const StateProvider<SettingsState> settingsProvider(u"settingsProvider"_s, [](Ref ref) {
    return readSettings(*ref.watch(persistenceProvider));
});

const Provider<StoredSecurityContext> securityProvider(u"securityProvider"_s, [](Ref ref) {
    return ref.watch(persistenceProvider)->getSecurityContext();
});

const Provider<QList<FavoriteDevice>> favoritesProvider(u"favoritesProvider"_s, [](Ref ref) {
    return ref.watch(persistenceProvider)->getFavorites();
});

// Copies one getter after another into a fresh state. A field added to SettingsState needs a line
// here too, or it keeps its default whatever the store holds.
SettingsState readSettings(const PersistenceService &s)
{
    SettingsState state;
    state.showToken = s.getShowToken();
    state.alias = s.getAlias();
    state.theme = s.getTheme();
    state.colorMode = s.getColorMode();
    state.port = s.getPort();
    state.networkWhitelist = s.getNetworkWhitelist();
    state.networkBlacklist = s.getNetworkBlacklist();
    state.multicastGroup = s.getMulticastGroup();
    state.destination = s.getDestination();
    state.saveToGallery = s.isSaveToGallery();
    state.saveToHistory = s.isSaveToHistory();
    state.quickSave = s.isQuickSave();
    state.quickSaveFromFavorites = s.isQuickSaveFromFavorites();
    state.receiveConfirmPolicy = s.getReceiveConfirmPolicy();
    state.receivePin = s.getReceivePin();
    state.autoFinish = s.isAutoFinish();
    state.minimizeToTray = s.isMinimizeToTray();
    state.messageNotifications = s.isMessageNotificationsEnabled();
    state.https = s.isHttps();
    state.sendMode = s.getSendMode();
    state.enableAnimations = s.getEnableAnimations();
    state.deviceType = s.getDeviceType();
    state.deviceModel = s.getDeviceModel();
    state.shareViaLinkAutoAccept = s.getShareViaLinkAutoAccept();
    state.discoveryTimeout = s.getDiscoveryTimeout();
    state.advancedSettings = s.getAdvancedSettingsEnabled();
    return state;
}

} // namespace varnesk
