#pragma once

#include "features/media/iscreenshotdevices.h"

namespace varnesk {

// The screen capture and image clipboard of this desktop.
class PlatformScreenshotDevices : public IScreenshotDevices
{
public:
    QCoro::Task<QByteArray> capture() override;
    QCoro::Task<bool> copyImage(QByteArray png) override;
};

} // namespace varnesk
