#pragma once

#include "framework/provider/provider.h"
#include "platform/imageclipboard.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace varnesk {

// Puts the image stored at path on the clipboard, its bytes unchanged. True when it is there;
// every failure (no file, no image, the clipboard not taken) is false, and nothing is logged:
// the caller reports the outcome. Without a clipboard: the running platform's.
QCoro::Task<bool> writeImageFileToClipboard(QString path,
                                            std::shared_ptr<IImageClipboard> clipboard = nullptr);

using ImageClipboardWriter = std::function<QCoro::Task<bool>(QString path)>;

// The writer the screens use, so that tests can put another in its place.
extern const Provider<ImageClipboardWriter> imageClipboardWriterProvider;

} // namespace varnesk
