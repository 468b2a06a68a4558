#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

namespace varnesk {

// Where a screenshot comes from and where its chosen region goes. PlatformScreenshotDevices
// is the desktop's; tests hand in fakes.
class IScreenshotDevices
{
public:
    virtual ~IScreenshotDevices() = default;
    // The primary screen as PNG; throws when there is no image.
    virtual QCoro::Task<QByteArray> capture() = 0;
    // Writes PNG bytes to the clipboard; false or a throw is a failure.
    virtual QCoro::Task<bool> copyImage(QByteArray png) = 0;
};

} // namespace varnesk
