/*
 * Takes a region screenshot from the button press to the clipboard. The button starts one
 * coroutine that hides the main window, captures the primary screen, shows a full-screen overlay
 * and crops the PNG to the chosen region. Pointer and key input enters the overlay model, which
 * runs it through the overlay rules and emits changed, on which the painter repaints, or finished,
 * on which the waiting coroutine goes on. Window, button and overlay can be destroyed during a
 * wait, so the coroutines hold them in QPointers and test these after resuming.
 */
#include "features/media/screenshotoverlay.h"

#include "desktop/croppng.h"
#include "desktop/mediaplatform.h"
#include "desktop/screenshotservice.h"
#include "desktop/windowcontrol.h"
#include "features/common/providerscope.h"
#include "features/common/shellinputs.h"
#include "framework/async/detached.h"
#include "framework/async/signalwait.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"
#include "providers/settingsproviders.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "i18n/translations.h"
#include "widgets/toastcenter.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("Screenshot");

// Where no locale was given: the base locale's texts.
const Translations &baseTexts()
{
    // Built on first use and kept until the program ends, so a flow may hold the reference across
    // its waits.
    static const Translations base;
    return base;
}

// The value is alpha, red, green, blue: alpha 0x66 is 102 of 255, so the black covers 40 % of what
// lies below.
const QColor dimColour = QColor::fromRgba(0x66000000);
const QColor outlineColour = QColor::fromRgba(0xFF07C160);

} // namespace

ScreenshotOverlayModel::ScreenshotOverlayModel(QByteArray png, std::shared_ptr<IWindowFrames> frames,
                                               Clock clock, QObject *parent)
    : QObject(parent)
    , m_png(std::move(png))
    , m_frames(std::move(frames))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
    // After the page's first frame, so it shows its black background while the image decodes.
    QTimer::singleShot(0, this, [this] {
        // The timer has the model as its context, so nothing runs here if the model is destroyed
        // first. loaded says that decoding was tried; bytes Qt cannot decode give a null image.
        m_image = QImage::fromData(m_png, "PNG");
        m_state.loaded = true;
        Q_EMIT changed();
    });
}

void ScreenshotOverlayModel::setDevicePixelRatio(qreal dpr)
{
    // Zero and negative ratios are dropped first, and m_dpr starts at 1, so qFuzzyCompare never
    // gets a zero, for which it is unreliable.
    if (dpr <= 0 || qFuzzyCompare(dpr, m_dpr))
        return;
    m_dpr = dpr;
    Q_EMIT changed();
}

void ScreenshotOverlayModel::setPageSize(QSizeF size)
{
    if (size == m_pageSize)
        return;
    m_pageSize = size;
    Q_EMIT changed();
}

QString ScreenshotOverlayModel::sizeText() const
{
    const auto shown = overlayShownRect(m_state);
    return shown ? overlaySizeLabelText(*shown, m_dpr) : QString();
}

QPointF ScreenshotOverlayModel::sizeLabelPosition() const
{
    const auto shown = overlayShownRect(m_state);
    return shown ? overlaySizeLabelPosition(*shown, m_pageSize) : QPointF();
}

QPointF ScreenshotOverlayModel::toolbarPosition() const
{
    // Depends on the selection itself, not on the shown rectangle that the size label follows.
    return m_state.selection ? overlayToolbarPosition(*m_state.selection, m_pageSize) : QPointF();
}

void ScreenshotOverlayModel::apply(OverlayInput input, QPointF position)
{
    // Once closed, input has no effect: finished is emitted at most once and the result stays as
    // it was set.
    if (m_closed)
        return;
    const OverlayState before = m_state;
    const qreal dpr = m_dpr;
    const OverlayFrameLookup lookup = [this, dpr](QPointF point) -> std::optional<QRectF> {
        if (!m_frames)
            return std::nullopt;
        // The page works in logical units, the frame lookup in physical pixels. At a ratio of
        // 1.25, x = 100.5 gives 125.625 and so pixel 125. floor also rounds negative positions
        // down, where a plain cast would move -0.5 to 0.
        const auto frame = m_frames->windowFrameAtPhysicalPoint(
            QPoint(int(std::floor(point.x() * dpr)), int(std::floor(point.y() * dpr))));
        if (!frame)
            return std::nullopt;
        return logicalFromPhysical(QRectF(*frame), dpr);
    };
    const OverlayOutcome outcome =
        applyOverlayInput(m_state, {input, position, m_clock()}, m_dpr, lookup);
    if (outcome.closed) {
        // Flag and result are set before the signal, because whoever waits on finished reads
        // result() in response.
        m_closed = true;
        m_result = outcome.result;
        Q_EMIT finished();
        return;
    }
    // The page redraws only when what it shows changed.
    if (!(m_state == before))
        Q_EMIT changed();
}

void ScreenshotOverlayModel::press(qreal x, qreal y, int buttons)
{
    // The right button wins when several are held: left and right together are 1 | 2 = 3, which
    // still contains the right button's bit.
    apply(buttons & Qt::RightButton ? OverlayInput::SecondaryPress : OverlayInput::Press, {x, y});
}

void ScreenshotOverlayModel::move(qreal x, qreal y, int buttons)
{
    // Any held button makes the move a drag, not just the left one.
    apply(buttons != Qt::NoButton ? OverlayInput::DragMove : OverlayInput::Hover, {x, y});
}

void ScreenshotOverlayModel::release(qreal x, qreal y)
{
    apply(OverlayInput::Release, {x, y});
}

void ScreenshotOverlayModel::key(int key)
{
    // Keys have no place on the page, so they pass an empty position; keys other than these three
    // are ignored.
    if (key == Qt::Key_Escape)
        apply(OverlayInput::Escape, {});
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        apply(OverlayInput::Enter, {});
}

void ScreenshotOverlayModel::confirm()
{
    apply(OverlayInput::ToolbarConfirm, {});
}

void ScreenshotOverlayModel::cancel()
{
    apply(OverlayInput::ToolbarCancel, {});
}

ScreenshotOverlayPainter::ScreenshotOverlayPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

void ScreenshotOverlayPainter::setModel(ScreenshotOverlayModel *model)
{
    if (model == m_model)
        return;
    // Without this, a replaced model would go on triggering repaints. Before the first model the
    // connection is empty and the call does nothing.
    disconnect(m_connection);
    m_model = model;
    if (model)
        m_connection = connect(model, &ScreenshotOverlayModel::changed, this, [this] { update(); });
    Q_EMIT modelChanged();
    update();
}

void ScreenshotOverlayPainter::paint(QPainter *painter)
{
    const QRectF page = boundingRect();
    // Until the image is loaded, this black page is all that is drawn.
    painter->fillRect(page, Qt::black);
    if (!m_model || !m_model->loaded())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales the capture to the page: at a ratio of 1.5, 2880 x 1620 pixels fill a page of 1920 x
    // 1080.
    painter->drawImage(page, m_model->image());
    const auto shown = overlayShownRect(m_model->state());
    // The dimming layer with the shown rectangle left out, so the capture shows through it.
    QPainterPath dim;
    dim.addRect(page);
    if (shown) {
        QPainterPath hole;
        hole.addRect(*shown);
        dim = dim.subtracted(hole);
    }
    painter->fillPath(dim, dimColour);
    if (shown) {
        // The pen is centred on the rectangle's edge, so half of its width lies inside the region
        // and half outside.
        painter->setPen(QPen(outlineColour, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(*shown);
    }
}

QCoro::Task<QByteArray> PlatformScreenshotDevices::capture()
{
    // The service lives in the coroutine frame, so it lasts until the awaited capture is done.
    ScreenshotService service;
    auto task = service.capturePrimaryScreenSilent();
    co_return co_await task;
}

QCoro::Task<bool> PlatformScreenshotDevices::copyImage(QByteArray png)
{
    co_return createImageClipboard()->writeImage(png);
}

QCoro::Task<void> runScreenshotFlow(ScreenshotFlowEnvironment env, ScreenshotOverlayShower showOverlay)
{
    // Parameters and these locals live in the coroutine frame, which is why the lambdas below may
    // capture them by reference.
    const QPointer<ToastCenter> toasts = env.toasts;
    const Translations &texts = env.texts ? *env.texts : baseTexts();
    const auto failed = [&](const QString &error) {
        ToastCenter::showWith(toasts, texts::chatScreenshotFailed(texts, error));
    };
    QPointer<WindowControl> window = env.window;
    if (!window)
        throw StateError(u"the main window is not available"_s);

    // Screen, geometry and maximised state are read before hiding, since the steps below change
    // them.
    const bool wasMaximized = window->isMaximized();
    QWindow *qwindow = window->window();
    const QPointer<QScreen> previousScreen = qwindow->screen();
    const QRect previousGeometry = qwindow->geometry();
    const auto restore = [&] {
        if (!window)
            throw StateError(u"the main window is gone"_s);
        // Skipped when the window never changed screen, or when the old screen no longer exists.
        // The screen is set first, then the geometry that belongs to it.
        if (previousScreen && qwindow->screen() != previousScreen) {
            qwindow->setScreen(previousScreen);
            qwindow->setGeometry(previousGeometry);
        }
        window->show();
        if (wasMaximized) {
            // Qt still counts the window maximised while the manager forgot it when the window
            // was withdrawn: a request for a state Qt thinks it has would never be sent.
            window->unmaximize();
            window->maximize();
        }
        window->focus();
    };

    window->hide();
    QByteArray png;
    try {
        // Gives the desktop time to take the window off the screen; otherwise it could appear in
        // its own capture.
        co_await QCoro::sleepFor(env.hideDelay);
        if (!env.devices)
            throw StateError(u"screen capture produced no image"_s);
        auto capture = env.devices->capture();
        png = co_await capture;
    } catch (const std::exception &error) {
        // The window comes back before the toast, so the message has a visible window to appear
        // in. If the window is gone, restore throws and the caller gets that error instead.
        restore();
        failed(errorText(error));
        co_return;
    }
    if (!window)
        throw StateError(u"the main window is gone"_s);

    // The capture is of the primary screen, so the overlay must lie on that very screen, or the
    // crop would take other pixels than the ones framed.
    QScreen *primary = QGuiApplication::primaryScreen();
    // A QCoro task starts running when called, so the overlay model exists before the window is
    // shown again; its result is awaited further down.
    auto overlay = showOverlay(png);
    if (primary && qwindow->screen() != primary) {
        qwindow->setScreen(primary);
        qwindow->setPosition(primary->geometry().topLeft());
    }
    window->setFullScreen(true);
    window->show();
    // A window manager may drop the state that was set while the window was withdrawn; asked
    // again of the mapped window, it is a request the manager answers.
    window->setFullScreen(true);
    window->focus();
    const std::optional<QRectF> region = co_await overlay;
    if (!window)
        throw StateError(u"the main window is gone"_s);
    // Full screen is left first, so that restore can bring back the earlier geometry or maximised
    // state.
    window->setFullScreen(false);
    restore();
    // No region means the user cancelled, which ends the flow without a toast.
    if (!region)
        co_return;

    try {
        const QByteArray cropped = cropPng(png, *region);
        if (!env.devices)
            throw StateError(u"the clipboard did not take the image"_s);
        auto write = env.devices->copyImage(cropped);
        // A false answer is turned into an exception, so both kinds of failure end in the same
        // toast.
        if (!co_await write)
            throw StateError(u"the clipboard did not take the image"_s);
        ToastCenter::showWith(toasts, texts.text(TextKey::chatScreenshotCopied));
    } catch (const std::exception &error) {
        failed(errorText(error));
    }
}

ScreenshotButtonModel::ScreenshotButtonModel(QObject *parent)
    : QObject(parent)
{
}

void ScreenshotButtonModel::setLocale(LocaleSettings *locale)
{
    // Drops the old locale's connections, so its later changes no longer refresh this tooltip.
    if (m_locale)
        disconnect(m_locale, nullptr, this, nullptr);
    m_locale = locale;
    if (m_locale)
        connect(m_locale, &LocaleSettings::localeChanged, this, &ScreenshotButtonModel::toolTipChanged);
    Q_EMIT toolTipChanged();
}

void ScreenshotButtonModel::componentComplete()
{
    // A locale set earlier through setLocale takes precedence over the scope's.
    if (m_locale)
        return;
    if (ProviderContainer *scope = providerScope(this))
        setLocale(scope->read(localeSettingsProvider));
}

// The overlay is a child of the button and is deleted only in the QObject base destructor, so it
// can still take the cancel here.
ScreenshotButtonModel::~ScreenshotButtonModel()
{
    // A flow still waiting on the overlay ends as a cancel.
    if (m_overlay)
        m_overlay->cancel();
}

QString ScreenshotButtonModel::toolTip() const
{
    return m_locale ? m_locale->translations().text(TextKey::chatScreenshot) : QString();
}

void ScreenshotButtonModel::capture()
{
    if (m_busy)
        return;
    // Set before run() is called, because the coroutine starts at once and a second press must
    // already find the button busy.
    m_busy = true;
    Q_EMIT busyChanged();
    detached(run(), log, u"screenshot"_s);
}

ScreenshotFlowEnvironment ScreenshotButtonModel::environment()
{
    // Only gaps are filled: an environment that brings just its devices still gets the window and
    // toasts looked up here. A QPointer whose object has died counts as a gap.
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
    // Borrowed from the locale, not copied.
    if (!env.texts && m_locale)
        env.texts = &m_locale->translations();
    return env;
}

QCoro::Task<std::optional<QRectF>> ScreenshotButtonModel::showOverlay(QByteArray png)
{
    // Created at the first capture and reused for later ones.
    if (!m_frames)
        m_frames = std::shared_ptr<IWindowFrames>(createWindowFrames());
    QPointer overlay = new ScreenshotOverlayModel(std::move(png), m_frames, {}, this);
    m_overlay = overlay;
    Q_EMIT overlayChanged();
    QPointer self(this);
    // Taken as it finishes: a cancel from our destructor takes the overlay with it.
    auto finishing = awaitSignal(overlay.data(), &ScreenshotOverlayModel::finished, std::nullopt,
                                 [overlay] { return overlay->result(); });
    // The outer optional is empty if the wait ended without the signal, the inner one if the
    // overlay closed without a region; both become "no region".
    const std::optional<QRectF> result = (co_await std::move(finishing)).value_or(std::nullopt);
    if (self) {
        m_overlay.clear();
        Q_EMIT overlayChanged();
    }
    // Deletion is deferred because this code may be running inside the overlay's own finished
    // signal.
    if (overlay)
        overlay->deleteLater();
    co_return result;
}

QCoro::Task<void> ScreenshotButtonModel::run()
{
    QPointer self(this);
    // Fetched up front, since the button may no longer exist when the catch block needs it.
    const QPointer<ToastCenter> toasts = ToastCenter::of(this);
    ScreenshotFlowEnvironment env = environment();
    // Bound before env is moved into the flow; it refers to the texts themselves, not to env.
    const Translations &texts = env.texts ? *env.texts : baseTexts();
    try {
        // The model outlives no flow it started: its destructor cancels the overlay.
        auto flow = runScreenshotFlow(std::move(env), [this](QByteArray png) { return showOverlay(std::move(png)); });
        co_await flow;
    } catch (const std::exception &error) {
        ToastCenter::showWith(toasts, texts::chatScreenshotFailed(texts, errorText(error)));
    }
    // Reached after success, cancel and caught failure alike, so the button becomes usable again.
    if (self) {
        m_busy = false;
        Q_EMIT busyChanged();
    }
}

} // namespace varnesk
