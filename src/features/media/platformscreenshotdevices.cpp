/*
 * Takes the screenshot through the desktop's capture service and writes PNG bytes to its image
 * clipboard.
 */
#include "features/media/platformscreenshotdevices.h"

#include "desktop/mediaplatform.h"
#include "desktop/screenshotservice.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QCoro::Task<QByteArray> PlatformScreenshotDevices::capture()
{
    // Lives in the coroutine frame, so it stays alive while the capture is awaited.
    ScreenshotService service;
    auto task = service.capturePrimaryScreenSilent();
    co_return co_await task;
}

QCoro::Task<bool> PlatformScreenshotDevices::copyImage(QByteArray png)
{
    co_return createImageClipboard()->writeImage(png);
}

} // namespace varnesk
