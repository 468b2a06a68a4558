#pragma once

#include "i18n/applocale.h"
#include "models/persistence/preferenceenums.h"
#include "platform/appversion.h"

#include <QString>

#include <optional>

namespace varnesk {

class Translations;

// The settings page's header: a close button when the page has a close callback; else a back
// button and the top inset when its navigator can go back; else an 8 px gap before the title.
struct SettingsHeader
{
    bool closeButton = false;
    bool backButton = false;
    bool topInset = false;
    bool leadingGap = false;

    bool operator==(const SettingsHeader &) const = default;
};

SettingsHeader settingsHeader(bool hasOnClose, bool navigatorCanPop);

// The hint under the receive-confirmation tile.
QString receivePolicyHint(const Translations &t, ReceiveConfirmPolicy policy);

// The stored folder, or "(Downloads)" when none or an empty one is stored.
QString destinationLabel(const Translations &t, const std::optional<QString> &destination);

// The language field: the entry checked (0 System, 1 English, 2 Simplified Chinese, -1 none)
// and its text; a stored language the page does not offer shows its tag with no entry checked.
struct LanguageField
{
    int index = 0;
    QString text;

    bool operator==(const LanguageField &) const = default;
};

LanguageField languageField(const Translations &t, const std::optional<AppLocale> &stored);

// The choice of a language entry: none for System; an index out of range gives no choice at all.
std::optional<std::optional<AppLocale>> languageChoice(int index);

// "1.2.0+15"; empty before the platform has answered.
QString versionLabel(const std::optional<AppVersion> &version);

} // namespace varnesk
