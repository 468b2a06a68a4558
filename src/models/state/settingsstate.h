/*
 * Groups the settings into one value with defaults, so two snapshots can be compared as a whole to
 * see whether anything changed.
 */
#pragma once

#include "models/device.h"
#include "models/persistence/preferenceenums.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace varnesk {

// Snapshot of every stored setting the running system reads; replaced whole on each change.
struct SettingsState
{
    QString showToken;
    QString alias;
    ThemeMode theme = ThemeMode::system;
    ColorMode colorMode = ColorMode::trelvo;
    qint64 port = 53317;
    // Absent and empty are different values for both lists, in the comparison, the text and the
    // hash.
    std::optional<QStringList> networkWhitelist;
    std::optional<QStringList> networkBlacklist;
    QString multicastGroup;
    std::optional<QString> destination;
    bool saveToGallery = true;
    bool saveToHistory = true;
    bool quickSave = false;
    bool quickSaveFromFavorites = false;
    ReceiveConfirmPolicy receiveConfirmPolicy = ReceiveConfirmPolicy::autoSaveWithinLimit;
    // Absent and empty are unequal here as well, although the two hash alike.
    std::optional<QString> receivePin;
    bool autoFinish = false;
    bool minimizeToTray = true;
    bool messageNotifications = true;
    bool https = true;
    SendMode sendMode = SendMode::single;
    bool saveWindowPlacement = false;
    bool enableAnimations = true;
    std::optional<DeviceType> deviceType;
    std::optional<QString> deviceModel;
    bool shareViaLinkAutoAccept = false;
    qint64 discoveryTimeout = 500;
    bool advancedSettings = false;

    // Compares every field, including those the hash skips, so a change of sendMode alone makes
    // two snapshots unequal.
    bool operator==(const SettingsState &) const = default;
    QString toString() const;
};

size_t qHash(const SettingsState &state, size_t seed = 0) noexcept;

} // namespace varnesk
