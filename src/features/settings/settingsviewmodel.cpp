/*
 * Connects the settings page to the providers. componentComplete finds the page's collaborators,
 * then listens to the settings, the stored locale and the update state, and copies what arrives
 * into members that the getters read. Changes to stored values go the other way, through the
 * settings notifier, and leave those members to the listeners. Folder picking, the update check
 * and the version load run as coroutines that hold a QPointer to the page and stop if it is gone
 * after a wait.
 */
#include "features/settings/settingsviewmodel.h"

#include "desktop/update/updatenotifier.h"
#include "features/common/providerscope.h"
#include "features/settings/devicenamedialog.h"
#include "framework/async/detached.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "providers/settingsproviders.h"
#include "theme/iconfont.h"
#include "widgets/dialogpresenter.h"
#include "widgets/toastcenter.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("SettingsPage");

// Lucide code points of the page's icons.
constexpr char16_t kChevronRight = 0xE06F;
constexpr char16_t kCircleArrowUp = 0xE07B;
constexpr char16_t kArrowLeft = 0xE048;
constexpr char16_t kClose = 0xE1B2;

} // namespace

SettingsTexts SettingsTexts::from(const Translations &texts)
{
    // Designated initializers must follow the order in which the members are declared, so a new
    // text takes the same place here and in the struct.
    return {
        .back = texts.text(TextKey::generalBack),
        .title = texts.text(TextKey::settingsTabTitle),
        .close = texts.text(TextKey::generalClose),
        .generalTitle = texts.text(TextKey::settingsTabGeneralTitle),
        .networkAlias = texts.text(TextKey::settingsTabNetworkAlias),
        .brightness = texts.text(TextKey::settingsTabGeneralBrightness),
        .language = texts.text(TextKey::settingsTabGeneralLanguage),
        .notifications = texts.text(TextKey::settingsTabGeneralNotifications),
        .minimizeToTray = texts.text(TextKey::settingsTabGeneralMinimizeToTray),
        .receiveTitle = texts.text(TextKey::settingsTabReceiveTitle),
        .confirmPolicy = texts.text(TextKey::settingsTabReceiveConfirmPolicyTitle),
        .destination = texts.text(TextKey::settingsTabReceiveDestination),
        .autoFinish = texts.text(TextKey::settingsTabReceiveAutoFinish),
        .saveToHistory = texts.text(TextKey::settingsTabReceiveSaveToHistory),
        .networkTitle = texts.text(TextKey::settingsTabNetworkTitle),
        .networkPort = texts.text(TextKey::settingsTabNetworkPort),
        .httpsEncryption = texts.text(TextKey::settingsTabNetworkHttpsEncryption),
        .checkForUpdates = texts.text(TextKey::settingsTabUpdateCheckForUpdates),
    };
}

SettingsViewModel::SettingsViewModel(QObject *parent)
    : QObject(parent)
{
    // Wrapped in a coroutine so that loadVersion awaits this source and a slower one in the same
    // way. It is set here, before componentComplete calls it, which leaves room for
    // setVersionSource in between.
    m_versionSource = []() -> QCoro::Task<AppVersion> { co_return currentAppVersion(); };
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::componentComplete()
{
    // A collaborator that was set beforehand is kept; the others are looked up from this object.
    // The scope comes first because the locale is read from it.
    if (!m_scope)
        m_scope = providerScope(this);
    if (!m_presenter)
        m_presenter = DialogPresenter::of(this);
    if (!m_toasts)
        m_toasts = ToastCenter::of(this);
    if (!m_locale && m_scope)
        m_locale = m_scope->read(localeSettingsProvider);
    if (m_locale) {
        // settingsChanged and languageChanged go out too because policyHint, destinationLabel and
        // languageText are translated but notify through those signals. With textsChanged alone
        // they would stay in the old language.
        connect(m_locale, &LocaleSettings::localeChanged, this, [this] {
            Q_EMIT textsChanged();
            Q_EMIT settingsChanged();
            Q_EMIT languageChanged();
        });
        // The view read the base locale's texts before the locale was known.
        Q_EMIT textsChanged();
    }
    if (!m_scope) {
        log.warning(u"No provider scope: the settings page shows defaults"_s);
    } else {
        m_scope->listen<SettingsState>(
            settingsProvider, this,
            [this](const std::optional<SettingsState> &, const SettingsState &settings) {
                m_settings = settings;
                Q_EMIT settingsChanged();
            },
            true);
        // The stored locale is the user's choice and is empty for System, while m_locale supplies
        // the texts in use. The language field needs the former, or System could not be told from
        // a chosen language.
        m_scope->listen<std::optional<AppLocale>>(
            localeProvider, this,
            [this](const std::optional<std::optional<AppLocale>> &, const std::optional<AppLocale> &locale) {
                m_storedLocale = locale;
                Q_EMIT languageChanged();
            },
            true);
        m_scope->listen<UpdateState>(
            updateProvider, this,
            [this](const std::optional<UpdateState> &, const UpdateState &state) {
                // checking depends on the status alone, so a new state that differs just in other
                // fields sends no signal.
                if (state.status == m_updateStatus)
                    return;
                m_updateStatus = state.status;
                Q_EMIT updateStateChanged();
            },
            true);
    }
    // Started without a scope as well: the version comes from m_versionSource, so the footer can
    // be filled even when the page shows defaults.
    detached(loadVersion(), log, u"Version"_s);
}

const Translations &SettingsViewModel::translations() const
{
    // Also called before componentComplete, when m_locale may still be null, so it goes through
    // translationsOf instead of using the pointer directly.
    return translationsOf(m_locale);
}

void SettingsViewModel::setClosable(bool value)
{
    // std::exchange stores the new value and returns the old one, so setting the same value again
    // sends no signal.
    if (std::exchange(m_closable, value) != value)
        Q_EMIT headerChanged();
}

void SettingsViewModel::setCanPop(bool value)
{
    if (std::exchange(m_canPop, value) != value)
        Q_EMIT headerChanged();
}

QStringList SettingsViewModel::themeOptions() const
{
    const Translations &t = translations();
    // The position is the stored value: themeIndex casts ThemeMode to int and chooseTheme casts it
    // back. The entries must keep the enum's order, with dark last, where the range check ends.
    return {t.text(TextKey::settingsTabGeneralBrightnessOptionsSystem),
            t.text(TextKey::settingsTabGeneralBrightnessOptionsLight),
            t.text(TextKey::settingsTabGeneralBrightnessOptionsDark)};
}

int SettingsViewModel::languageIndex() const
{
    // Gives -1 for a stored language that is not among languageOptions, so the view must accept an
    // index that checks no entry.
    return languageField(translations(), m_storedLocale).index;
}

QString SettingsViewModel::languageText() const
{
    return languageField(translations(), m_storedLocale).text;
}

QStringList SettingsViewModel::languageOptions() const
{
    const Translations &t = translations();
    // The order must match the indexes in languageField and languageChoice: 0 System, 1 English, 2
    // Chinese. Swapping the last two here alone would store Chinese when the user picks English.
    return {t.text(TextKey::settingsTabGeneralLanguageOptionsSystem),
            t.text(TextKey::settingsTabGeneralLanguageOptionsEnglish),
            t.text(TextKey::settingsTabGeneralLanguageOptionsChinese)};
}

QStringList SettingsViewModel::policyOptions() const
{
    const Translations &t = translations();
    // Must keep the order of ReceiveConfirmPolicy, since policyIndex and choosePolicy cast between
    // the position and the enum; alwaysConfirm has to stay last.
    return {t.text(TextKey::settingsTabReceiveConfirmPolicyAutoSaveAll),
            t.text(TextKey::settingsTabReceiveConfirmPolicyAutoSaveWithinLimit),
            t.text(TextKey::settingsTabReceiveConfirmPolicyAlwaysConfirm)};
}

QString SettingsViewModel::policyHint() const
{
    return receivePolicyHint(translations(), m_settings.receiveConfirmPolicy);
}

QString SettingsViewModel::destinationLabel() const
{
    // The namespace is needed: inside the class the plain name finds this member, which hides the
    // free function.
    return varnesk::destinationLabel(translations(), m_settings.destination);
}

void SettingsViewModel::setAutoFinish(bool value)
{
    // Changes the member only; nothing is written to the settings notifier, and the same holds for
    // the next two setters.
    if (std::exchange(m_autoFinish, value) != value)
        Q_EMIT localFlagsChanged();
}

void SettingsViewModel::setSaveToHistory(bool value)
{
    if (std::exchange(m_saveToHistory, value) != value)
        Q_EMIT localFlagsChanged();
}

void SettingsViewModel::setHttpsEncryption(bool value)
{
    if (std::exchange(m_https, value) != value)
        Q_EMIT localFlagsChanged();
}

QString SettingsViewModel::chevronGlyph() const { return Icons::glyph(kChevronRight); }
QString SettingsViewModel::updateGlyph() const { return Icons::glyph(kCircleArrowUp); }
QString SettingsViewModel::backGlyph() const { return Icons::glyph(kArrowLeft); }
QString SettingsViewModel::closeGlyph() const { return Icons::glyph(kClose); }

void SettingsViewModel::editAlias()
{
    DeviceNameDialogContext context;
    context.scope = m_scope;
    context.presenter = m_presenter;
    context.toasts = m_toasts;
    context.locale = m_locale;
    // The dialog's flow can outlast the page, so the callback holds a QPointer instead of this and
    // answers false once the page is destroyed.
    context.callerShown = [self = QPointer(this)] { return !self.isNull(); };
    detached(showEditDeviceNameDialog(std::move(context)), log, u"Device name"_s);
}

void SettingsViewModel::chooseTheme(int index)
{
    // Checked before the cast, which would otherwise turn -1 or an index past dark into a value
    // that is no theme.
    if (!m_scope || index < 0 || index > int(ThemeMode::dark))
        return;
    detached(m_scope->notifier(settingsNotifierProvider)->setTheme(ThemeMode(index)), log, u"Theme"_s);
}

void SettingsViewModel::chooseLanguage(int index)
{
    // Two levels: an empty outer value means an unknown index and ends here, while an empty inner
    // one is System and is passed on. Index 0 therefore stores no locale, and index 3 stores
    // nothing.
    const auto choice = languageChoice(index);
    if (!m_scope || !choice)
        return;
    detached(m_scope->notifier(settingsNotifierProvider)->setLocale(*choice), log, u"Language"_s);
}

void SettingsViewModel::setNotifications(bool value)
{
    // m_settings is not touched here: messageNotifications keeps its old value until the settings
    // listener delivers a new state.
    if (m_scope)
        detached(m_scope->notifier(settingsNotifierProvider)->setMessageNotifications(value), log,
                 u"Notifications"_s);
}

void SettingsViewModel::setTrayOnClose(bool value)
{
    if (m_scope)
        detached(m_scope->notifier(settingsNotifierProvider)->setMinimizeToTray(value), log, u"Tray"_s);
}

void SettingsViewModel::choosePolicy(int index)
{
    if (!m_scope || index < 0 || index > int(ReceiveConfirmPolicy::alwaysConfirm))
        return;
    detached(m_scope->notifier(settingsNotifierProvider)->setReceiveConfirmPolicy(ReceiveConfirmPolicy(index)), log,
             u"Receive policy"_s);
}

void SettingsViewModel::pickDownloadDirectory()
{
    // The flow is separate from this call so that C++ code can await its end, while the view
    // starts it and goes on.
    detached(pickDownloadDirectoryFlow(), log, u"Folder"_s);
}

QCoro::Task<void> SettingsViewModel::pickDownloadDirectoryFlow()
{
    if (!m_scope || !m_picker)
        co_return;
    // The page may be closed while the picker is open. The pointer shows that after the wait, and
    // the scope is copied so that it need not be read from this object later.
    QPointer self(this);
    ProviderContainer *scope = m_scope;
    std::optional<QString> start = m_scope->read(settingsProvider).destination;
    // An empty folder counts as none, as in destinationLabel, so the picker opens at its default
    // place.
    if (start && start->isEmpty())
        start = std::nullopt;
    auto picking = m_picker->pickFolder(start, translations().text(TextKey::settingsTabReceiveChooseFolder));
    const std::optional<QString> folder = co_await std::move(picking);
    // Cancelling leaves the stored destination as it was.
    if (!self || !folder)
        co_return;
    auto storing = scope->notifier(settingsNotifierProvider)->setDestination(*folder);
    co_await std::move(storing);
}

void SettingsViewModel::checkUpdate()
{
    detached(checkUpdateFlow(), log, u"Update check"_s);
}

QCoro::Task<void> SettingsViewModel::checkUpdateFlow()
{
    if (!m_scope)
        co_return;
    QPointer self(this);
    ProviderContainer *scope = m_scope;
    auto checking = scope->notifier(updateProvider)->checkUpdate();
    const bool available = co_await std::move(checking);
    // A page closed meanwhile shows nothing; the state holds the answer.
    if (!self)
        co_return;
    // The result alone does not tell a failed check from one that found nothing, so the state is
    // read after the wait for its status.
    const UpdateState state = scope->read(updateProvider);
    // Three endings: an available update with its details asks for the dialog, one without details
    // shows nothing, and no update shows a toast, which says failed for status error and up to
    // date for any other.
    if (available) {
        if (state.updateInfo)
            Q_EMIT updateDialogRequested();
        co_return;
    }
    const Translations &t = translations();
    ToastCenter::showWith(m_toasts, state.status == UpdateStatus::error ? t.text(TextKey::settingsTabUpdateCheckFailed)
                                                                        : t.text(TextKey::settingsTabUpdateUpToDate));
}

QCoro::Task<void> SettingsViewModel::loadVersion()
{
    QPointer self(this);
    auto loading = m_versionSource();
    const AppVersion version = co_await std::move(loading);
    if (!self)
        co_return;
    // Until this point m_version is empty and the footer reads "Varnesk v"; with version 1.2.0 and
    // build 15 it becomes "Varnesk v1.2.0+15".
    m_version = version;
    Q_EMIT versionChanged();
}

} // namespace varnesk
