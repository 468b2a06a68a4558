#pragma once

#include "platform/screencapture.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <memory>

namespace varnesk {

// Captures the primary screen silently (no dialog, no selection by the platform). The image
// never touches the disk: a capture file with a predictable name in a shared temporary folder
// could be swapped for a link by another user.
class ScreenshotService
{
public:
    // Without a capture: the running platform's.
    explicit ScreenshotService(std::shared_ptr<IScreenCapture> capture = nullptr);

    // PNG bytes in physical pixels; fails with the capture's error.
    QCoro::Task<QByteArray> capturePrimaryScreenSilent();

private:
    std::shared_ptr<IScreenCapture> m_capture;
};

} // namespace varnesk
