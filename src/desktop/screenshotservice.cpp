/*
 * Runs the capture synchronously inside a coroutine, so the task is already finished when returned
 * and a thrown error surfaces at the co_await.
 */
#include "desktop/screenshotservice.h"

#include "desktop/mediaplatform.h"

namespace varnesk {

ScreenshotService::ScreenshotService(std::shared_ptr<IScreenCapture> capture)
    : m_capture(capture ? std::move(capture) : std::shared_ptr<IScreenCapture>(createScreenCapture()))
{
}

QCoro::Task<QByteArray> ScreenshotService::capturePrimaryScreenSilent()
{
    co_return m_capture->capturePrimaryScreenPng();
}

} // namespace varnesk
