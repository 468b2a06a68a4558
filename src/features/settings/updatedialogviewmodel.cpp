/*
 * Drives the update dialog from the shared update state. componentComplete finds the scope, toasts
 * and locale, then a listener copies each state and keeps the last release that came with one.
 * Later dismisses the update and closes; updateNow starts a download that can outlive the dialog,
 * and closes it when the download ends, whether it worked or not.
 */
#include "features/settings/updatedialogviewmodel.h"

#include "desktop/update/updatenotifier.h"
#include "features/common/providerscope.h"
#include "providers/settingsproviders.h"
#include "framework/async/detached.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "i18n/translations.h"
#include "theme/iconfont.h"
#include "widgets/toastcenter.h"

#include "gen/texts.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("UpdateDialog");

constexpr char16_t kCircleArrowUp = 0xE07B;

} // namespace

UpdateDialogTexts UpdateDialogTexts::from(const Translations &texts)
{
    return {
        .newVersionAvailable = texts.text(TextKey::settingsTabUpdateNewVersionAvailable),
        .whatsNew = texts.text(TextKey::settingsTabUpdateWhatsNew),
        .downloading = texts.text(TextKey::settingsTabUpdateDownloading),
        .updateNow = texts.text(TextKey::settingsTabUpdateUpdateNow),
        .later = texts.text(TextKey::settingsTabUpdateLater),
    };
}

UpdateDialogViewModel::UpdateDialogViewModel(QObject *parent)
    : QObject(parent)
{
}

UpdateDialogViewModel::~UpdateDialogViewModel() = default;

void UpdateDialogViewModel::componentComplete()
{
    // Scope before locale, since the locale is read from the scope; a value that is already set is
    // kept.
    if (!m_scope)
        m_scope = providerScope(this);
    if (!m_toasts)
        m_toasts = ToastCenter::of(this);
    if (!m_locale && m_scope)
        m_locale = m_scope->read(localeSettingsProvider);
    if (m_locale) {
        // stateChanged is sent as well because versionText and sizeText are translated, although
        // their numbers come from the state.
        connect(m_locale, &LocaleSettings::localeChanged, this, &UpdateDialogViewModel::stateChanged);
        connect(m_locale, &LocaleSettings::localeChanged, this, &UpdateDialogViewModel::textsChanged);
        // The view read the base locale's texts before the locale was known.
        Q_EMIT textsChanged();
    }
    if (!m_scope)
        return;
    m_scope->listen<UpdateState>(
        updateProvider, this,
        [this](const std::optional<UpdateState> &, const UpdateState &state) {
            m_state = state;
            // The release the dialog was opened for stays on show after Later or a failure.
            if (state.updateInfo)
                m_info = *state.updateInfo;
            Q_EMIT stateChanged();
        },
        true);
}

QString UpdateDialogViewModel::versionText() const
{
    // Empty until a locale is known, since the sentence around the version is translated.
    return m_locale ? texts::settingsTabUpdateVersion(m_locale->translations(), m_info.version) : QString();
}

QString UpdateDialogViewModel::sizeText() const
{
    return m_locale ? texts::settingsTabUpdateSize(m_locale->translations(), m_info.sizeLabel()) : QString();
}

UpdateDialogTexts UpdateDialogViewModel::texts() const
{
    return UpdateDialogTexts::from(translationsOf(m_locale));
}

QString UpdateDialogViewModel::titleGlyph() const
{
    return Icons::glyph(kCircleArrowUp);
}

void UpdateDialogViewModel::later()
{
    // Without a scope there is nothing to dismiss, but the dialog still closes.
    if (m_scope)
        m_scope->notifier(updateProvider)->dismiss();
    Q_EMIT closeRequested();
}

void UpdateDialogViewModel::updateNow()
{
    // A second press during a download is ignored, so it does not start another one.
    if (downloading())
        return;
    detached(updateNowFlow(), log, u"Update"_s);
}

QCoro::Task<void> UpdateDialogViewModel::updateNowFlow()
{
    if (!m_scope)
        co_return;
    QPointer self(this);
    ProviderContainer *scope = m_scope;
    // Copied before the wait, because the members cannot be read once the dialog is destroyed.
    QPointer<ToastCenter> toasts = m_toasts;
    LocaleSettings *locale = m_locale;
    auto downloading = scope->notifier(updateProvider)->startDownload();
    co_await std::move(downloading);
    // The outcome is read from the state after the wait: status error leads to a toast with the
    // state's message, or with an empty one if it has none, and any other status closes the dialog
    // silently.
    const UpdateState state = scope->read(updateProvider);
    if (self)
        Q_EMIT self->closeRequested();
    // Said also when the dialog was closed meanwhile: the download went on without it.
    if (state.status == UpdateStatus::error)
        ToastCenter::showWith(toasts, texts::chatDownloadFailed(locale->translations(), state.errorMessage.value_or(QString())));
}

} // namespace varnesk
