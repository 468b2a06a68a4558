/*
 * Gives the settings snapshot its text and its hash. The text lists every field, while the hash
 * takes a selection. Because the comparison covers all fields, a setting can be left out of the
 * hash without harm; it only makes more records share one.
 */
#include "models/state/settingsstate.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

QString listText(const std::optional<QStringList> &list)
{
    // An absent list prints as null and a present but empty one as [], so the two stay distinct;
    // entries a and b print as [a, b].
    return list ? u'[' + list->join(u", "_s) + u']' : u"null"_s;
}

} // namespace

QString SettingsState::toString() const
{
    return u"SettingsState(showToken: "_s + showToken + u", alias: "_s + alias + u", theme: "_s
        + enumName(theme) + u", colorMode: "_s + enumName(colorMode) + u", port: "_s
        + QString::number(port) + u", networkWhitelist: "_s + listText(networkWhitelist)
        + u", networkBlacklist: "_s + listText(networkBlacklist) + u", multicastGroup: "_s
        + multicastGroup + u", destination: "_s + recordText(destination) + u", saveToGallery: "_s
        + recordText(saveToGallery) + u", saveToHistory: "_s + recordText(saveToHistory)
        + u", quickSave: "_s + recordText(quickSave) + u", quickSaveFromFavorites: "_s
        + recordText(quickSaveFromFavorites) + u", receiveConfirmPolicy: "_s
        + enumName(receiveConfirmPolicy) + u", receivePin: "_s + recordText(receivePin)
        + u", autoFinish: "_s + recordText(autoFinish) + u", minimizeToTray: "_s
        + recordText(minimizeToTray) + u", messageNotifications: "_s
        + recordText(messageNotifications) + u", https: "_s + recordText(https) + u", sendMode: "_s
        + enumName(sendMode) + u", saveWindowPlacement: "_s + recordText(saveWindowPlacement)
        + u", enableAnimations: "_s + recordText(enableAnimations) + u", deviceType: "_s
        + (deviceType ? enumName(*deviceType) : u"null"_s) + u", deviceModel: "_s
        + recordText(deviceModel) + u", shareViaLinkAutoAccept: "_s
        + recordText(shareViaLinkAutoAccept) + u", discoveryTimeout: "_s
        + QString::number(discoveryTimeout) + u", advancedSettings: "_s
        + recordText(advancedSettings) + u')';
}

size_t qHash(const SettingsState &s, size_t seed) noexcept
{
    // Fields that rarely differ are left out; equal records still hash alike.
    const auto list = [](const std::optional<QStringList> &l) {
        // An absent list counts as 0, while a present one is hashed from the seed 1, so an empty
        // list gives 1 and differs from none.
        return l ? qHashRange(l->begin(), l->end(), 1) : size_t(0);
    };
    // An absent destination, PIN or model hashes like an empty text, and an absent device type
    // counts as -1. Equal hashes are allowed for unequal records: two snapshots that differ only
    // in quickSave share a hash, and the comparison then tells them apart.
    return qHashMulti(seed, s.showToken, s.alias, int(s.theme), int(s.colorMode), s.port,
                      list(s.networkWhitelist), list(s.networkBlacklist), s.multicastGroup,
                      s.destination.value_or(QString()), int(s.receiveConfirmPolicy),
                      s.receivePin.value_or(QString()), s.minimizeToTray, s.messageNotifications,
                      s.https, s.deviceModel.value_or(QString()),
                      s.deviceType ? int(*s.deviceType) : -1);
}

} // namespace varnesk
