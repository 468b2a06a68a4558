/*
 * Maps stored settings to what the settings page shows, and a language index back to a locale,
 * without keeping state. languageField and languageChoice are inverses for 0, 1 and 2 and must
 * change together.
 */
#include "features/settings/settingsrules.h"

#include "i18n/translations.h"

using namespace Qt::StringLiterals;

namespace varnesk {

SettingsHeader settingsHeader(bool hasOnClose, bool navigatorCanPop)
{
    // Closing wins over going back: with both arguments true, closeButton and leadingGap are set
    // and the other two are not. topInset and leadingGap are always opposites.
    SettingsHeader header;
    header.closeButton = hasOnClose;
    header.backButton = !hasOnClose && navigatorCanPop;
    header.topInset = header.backButton;
    header.leadingGap = !header.backButton;
    return header;
}

QString receivePolicyHint(const Translations &t, ReceiveConfirmPolicy policy)
{
    switch (policy) {
    case ReceiveConfirmPolicy::autoSaveAll:
        return t.text(TextKey::settingsTabReceiveConfirmPolicyAutoSaveAllHint);
    case ReceiveConfirmPolicy::autoSaveWithinLimit:
        return t.text(TextKey::settingsTabReceiveConfirmPolicyAutoSaveWithinLimitHint);
    case ReceiveConfirmPolicy::alwaysConfirm:
        return t.text(TextKey::settingsTabReceiveConfirmPolicyAlwaysConfirmHint);
    }
    // Reached for a value outside the three policies. Without a default case the compiler can warn
    // when a new policy is not handled.
    return QString();
}

QString destinationLabel(const Translations &t, const std::optional<QString> &destination)
{
    if (destination && !destination->isEmpty())
        return *destination;
    return t.text(TextKey::settingsTabReceiveDownloads);
}

LanguageField languageField(const Translations &t, const std::optional<AppLocale> &stored)
{
    if (!stored)
        return {0, t.text(TextKey::settingsTabGeneralLanguageOptionsSystem)};
    if (*stored == AppLocale::en)
        return {1, t.text(TextKey::settingsTabGeneralLanguageOptionsEnglish)};
    if (*stored == AppLocale::zhCn)
        return {2, t.text(TextKey::settingsTabGeneralLanguageOptionsChinese)};
    return {-1, languageTag(*stored)};
}

std::optional<std::optional<AppLocale>> languageChoice(int index)
{
    switch (index) {
    // std::in_place makes an outer value that holds an empty inner one: a choice, and that choice
    // is System. Returning std::nullopt here would leave the outer one empty, as for an unknown
    // index.
    case 0: return std::optional<std::optional<AppLocale>>(std::in_place);
    case 1: return std::optional<AppLocale>(AppLocale::en);
    case 2: return std::optional<AppLocale>(AppLocale::zhCn);
    default: return std::nullopt;
    }
}

QString versionLabel(const std::optional<AppVersion> &version)
{
    if (!version)
        return QString();
    return version->version + u'+' + version->buildNumber;
}

} // namespace varnesk
