#include "features/media/screenshotflow.h"

#include "desktop/croppng.h"
#include "desktop/windowcontrol.h"
#include "framework/errors.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "i18n/translations.h"
#include "widgets/toastcenter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace varnesk {

const Translations &screenshotFlowTexts(const ScreenshotFlowEnvironment &environment)
{
    return environment.texts ? *environment.texts : baseTranslations();
}

QCoro::Task<void> runScreenshotFlow(ScreenshotFlowEnvironment env, ScreenshotOverlayShower showOverlay)
{
    const QPointer<ToastCenter> toasts = env.toasts;
    const Translations &texts = screenshotFlowTexts(env);
    const auto failed = [&](const QString &error) {
        ToastCenter::showWith(toasts, texts::chatScreenshotFailed(texts, error));
    };
    QPointer<WindowControl> window = env.window;
    if (!window)
        throw StateError(u"the main window is not available"_s);

    const bool wasMaximized = window->isMaximized();
    QWindow *qwindow = window->window();
    const QPointer<QScreen> previousScreen = qwindow->screen();
    const QRect previousGeometry = qwindow->geometry();
    const auto restore = [&] {
        if (!window)
            throw StateError(u"the main window is gone"_s);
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
        co_await QCoro::sleepFor(env.hideDelay);
        if (!env.devices)
            throw StateError(u"screen capture produced no image"_s);
        auto capture = env.devices->capture();
        png = co_await capture;
    } catch (const std::exception &error) {
        restore();
        failed(errorText(error));
        co_return;
    }
    if (!window)
        throw StateError(u"the main window is gone"_s);

    // The capture is of the primary screen, so the overlay must lie on that very screen, or the
    // crop would take other pixels than the ones framed.
    QScreen *primary = QGuiApplication::primaryScreen();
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
    window->setFullScreen(false);
    restore();
    if (!region)
        co_return;

    try {
        const QByteArray cropped = cropPng(png, *region);
        if (!env.devices)
            throw StateError(u"the clipboard did not take the image"_s);
        auto write = env.devices->copyImage(cropped);
        if (!co_await write)
            throw StateError(u"the clipboard did not take the image"_s);
        ToastCenter::showWith(toasts, texts.text(TextKey::chatScreenshotCopied));
    } catch (const std::exception &error) {
        failed(errorText(error));
    }
}

} // namespace varnesk
