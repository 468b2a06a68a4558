/*
 * Runs one screenshot at a time from the button: it gathers the surroundings of the flow, starts
 * it detached and shows a region overlay when the flow asks for one. The busy flag spans the whole
 * run, and the overlay pointer is set just while a region is being chosen. As the model can be
 * destroyed during a wait, the coroutines check a guarded pointer before touching its members
 * again.
 */
#include "features/media/screenshotbuttonviewmodel.h"

#include "desktop/mediaplatform.h"
#include "desktop/windowcontrol.h"
#include "features/common/localetexts.h"
#include "features/common/providerscope.h"
#include "features/common/shellinputs.h"
#include "features/media/platformscreenshotdevices.h"
#include "framework/async/detached.h"
#include "framework/async/signalwait.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "i18n/translations.h"
#include "providers/settingsproviders.h"
#include "widgets/toastcenter.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("Screenshot");

} // namespace

ScreenshotButtonViewModel::ScreenshotButtonViewModel(QObject *parent)
    : QObject(parent)
{
}

void ScreenshotButtonViewModel::setLocale(LocaleSettings *locale)
{
    moveToLocale(this, m_locale, locale, &ScreenshotButtonViewModel::toolTipChanged);
}

void ScreenshotButtonViewModel::componentComplete()
{
    // A locale set before completion is kept; the scope's is just the default.
    if (!m_locale)
        setLocale(scopeLocale(this));
}

ScreenshotButtonViewModel::~ScreenshotButtonViewModel()
{
    // A flow still waiting on the overlay ends as a cancel.
    if (m_overlay)
        m_overlay->cancel();
}

QString ScreenshotButtonViewModel::toolTip() const
{
    return m_locale ? m_locale->translations().text(TextKey::chatScreenshot) : QString();
}

void ScreenshotButtonViewModel::capture()
{
    if (m_busy)
        return;
    // Set before the flow starts, so a second click is ignored until run() clears it.
    m_busy = true;
    Q_EMIT busyChanged();
    detached(run(), log, u"screenshot"_s);
}

ScreenshotFlowEnvironment ScreenshotButtonViewModel::environment()
{
    // Works on a copy: values already supplied are kept, and just the gaps are filled from the
    // scope, the desktop or the item tree.
    ScreenshotFlowEnvironment env;
    if (m_environment)
        env = *m_environment;
    if (!env.window)
        if (ProviderContainer *scope = providerScope(this))
            env.window = scope->read(mainWindowControlProvider);
    if (!env.devices)
        env.devices = std::make_shared<PlatformScreenshotDevices>();
    if (!env.toasts)
        env.toasts = ToastCenter::of(this);
    if (!env.texts && m_locale)
        env.texts = &m_locale->translations();
    return env;
}

QCoro::Task<std::optional<QRectF>> ScreenshotButtonViewModel::showOverlay(QByteArray png)
{
    // Created on first use and shared with later overlays.
    if (!m_frames)
        m_frames = std::shared_ptr<IWindowFrames>(createWindowFrames());
    QPointer overlay = new ScreenshotOverlayViewModel(std::move(png), m_frames, {}, this);
    overlay->setLocale(m_locale);
    // Stored before the signal, so listeners find the new overlay, and the destructor can cancel
    // it.
    m_overlay = overlay;
    Q_EMIT overlayChanged();
    QPointer self(this);
    // Taken as it finishes: a cancel from our destructor takes the overlay with it.
    auto finishing = awaitSignal(overlay.data(), &ScreenshotOverlayViewModel::finished, std::nullopt,
                                 [overlay] { return overlay->result(); });
    // There are two layers of optional: the outer is empty when the wait gave no answer, the inner
    // when the user cancelled. Both end as no region.
    const std::optional<QRectF> result = (co_await std::move(finishing)).value_or(std::nullopt);
    if (self) {
        m_overlay.clear();
        Q_EMIT overlayChanged();
    }
    if (overlay)
        overlay->deleteLater();
    co_return result;
}

QCoro::Task<void> ScreenshotButtonViewModel::run()
{
    QPointer self(this);
    // Fetched up front, since the error branch can run after the model is gone and must not use it
    // to find the toast area.
    const QPointer<ToastCenter> toasts = ToastCenter::of(this);
    ScreenshotFlowEnvironment env = environment();
    // Has to come before env is moved into the flow.
    const Translations &texts = screenshotFlowTexts(env);
    try {
        // The model outlives no flow it started: its destructor cancels the overlay.
        auto flow = runScreenshotFlow(std::move(env), [this](QByteArray png) { return showOverlay(std::move(png)); });
        co_await flow;
    } catch (const std::exception &error) {
        ToastCenter::showWith(toasts, texts::chatScreenshotFailed(texts, errorText(error)));
    }
    // Reached after success and failure alike, so the button becomes usable again in both cases.
    if (self) {
        m_busy = false;
        Q_EMIT busyChanged();
    }
}

} // namespace varnesk
