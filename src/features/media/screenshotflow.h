#pragma once

#include "features/media/iscreenshotdevices.h"

#include <QByteArray>
#include <QPointer>
#include <QRectF>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace varnesk {

class ToastCenter;
class Translations;
class WindowControl;

// What the screenshot flow works with.
struct ScreenshotFlowEnvironment
{
    QPointer<WindowControl> window;
    std::shared_ptr<IScreenshotDevices> devices;
    QPointer<ToastCenter> toasts;
    // The texts of the flow's messages; MUST outlive the flow.
    const Translations *texts = nullptr;
    std::chrono::milliseconds hideDelay{350};
};

// The texts the flow's messages are in: the environment's, else the base locale's.
const Translations &screenshotFlowTexts(const ScreenshotFlowEnvironment &environment);

// Shows the overlay over the (full-screen) main window and answers its result.
using ScreenshotOverlayShower = std::function<QCoro::Task<std::optional<QRectF>>(QByteArray png)>;

// Hides the window, captures the primary screen, shows the overlay full screen on that screen,
// then restores the window (its screen, geometry and maximised state) and copies the chosen
// region. Outcomes are toasts; failures of the window calls reach the caller.
QCoro::Task<void> runScreenshotFlow(ScreenshotFlowEnvironment environment, ScreenshotOverlayShower showOverlay);

} // namespace varnesk
