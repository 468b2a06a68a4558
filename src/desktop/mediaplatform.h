#pragma once

#include "platform/imageclipboard.h"
#include "platform/screencapture.h"
#include "platform/windowframes.h"

#include <QList>
#include <QWindow>

#include <memory>

namespace varnesk {

// The screen, clipboard and window-list forms for the running Qt platform: the system's on X11,
// the null forms on offscreen and Wayland (where a client may neither read the screen nor list
// other programs' windows).
std::unique_ptr<IScreenCapture> createScreenCapture();
std::unique_ptr<IImageClipboard> createImageClipboard();
std::unique_ptr<IWindowFrames> createWindowFrames();

} // namespace varnesk
