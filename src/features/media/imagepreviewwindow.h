#pragma once

#include "framework/provider/provider.h"

#include <QSize>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

namespace varnesk {

class MultiWindow;

// The preview window's size in logical pixels for an image of width x height pixels: scaled
// to fit 1200 x 850 (small images grow), at least 320 wide and 240 high, plus the 56 px title
// bar; 900 x 700 when the size is unknown.
QSizeF computePreviewWindowSize(int width, int height);

// The window's start-up argument: "filePath" before "fileName".
QString previewWindowArgument(const QString &filePath, const QString &fileName);

// The size to decode an image at: its own, or scaled down to 4096 px on the longer side. Qt
// refuses to decode images over 128 MiB, which would show a large photo as broken.
QSize previewDecodeSize(QSize imageSize);

// The secondary windows of the process; the entry point overrides it. Null without windows.
extern const Provider<MultiWindow *> multiWindowProvider;

class ImagePreviewWindow
{
public:
    // The size from the file's header alone (no pixels decoded); 900 x 700 when unreadable.
    static QSizeF resolveWindowSize(const QString &filePath);
    // Opens one more preview window: frame at (0, 0) with the size, centred, titled, shown.
    static QCoro::Task<void> open(MultiWindow *windows, QString fileName, QString filePath);
};

} // namespace varnesk
