/*
 * Opens a secondary window for one image, sized from the picture's dimensions before any pixels
 * are decoded. The path and name travel to the new window as a JSON argument. The decode limit is
 * a separate calculation for the page that later loads the picture.
 */
#include "features/media/imagepreviewwindow.h"

#include "desktop/multiwindow.h"

#include <QFile>
#include <QImageReader>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const QSizeF unknownSize(900, 700);
constexpr int longestDecodedSide = 4096;

} // namespace

const Provider<MultiWindow *> multiWindowProvider(u"multiWindowProvider"_s,
                                                  [](Ref) -> MultiWindow * { return nullptr; });

QSizeF computePreviewWindowSize(int width, int height)
{
    // Also keeps the divisions below away from zero. The fallback is returned as it is, with no
    // title bar height added.
    if (width < 1 || height < 1)
        return unknownSize;
    // The tighter ratio wins: 100 x 1000 gives 0.85, so 85 x 850, which becomes 320 wide and 906
    // high with the bar.
    const double s = std::min(1200.0 / width, 850.0 / height);
    return {std::max(width * s, 320.0), std::max(height * s, 240.0) + 56};
}

QString previewWindowArgument(const QString &filePath, const QString &fileName)
{
    // An ordered object keeps insertion order; the plain json type sorts its keys and would put
    // fileName first.
    nlohmann::ordered_json object;
    object["filePath"] = filePath.toStdString();
    object["fileName"] = fileName.toStdString();
    return QString::fromStdString(object.dump());
}

QSize previewDecodeSize(QSize imageSize)
{
    const int longest = std::max(imageSize.width(), imageSize.height());
    // An unreadable image has an invalid size, which passes through unchanged. 8192 x 2048 becomes
    // 4096 x 1024.
    if (imageSize.isEmpty() || longest <= longestDecodedSide)
        return imageSize;
    return imageSize.scaled(longestDecodedSide, longestDecodedSide, Qt::KeepAspectRatio);
}

QSizeF ImagePreviewWindow::resolveWindowSize(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return unknownSize;
    // The header alone: the file is not read whole, and the reader is gone before the window opens.
    const QSize size = QImageReader(&file).size();
    if (size.width() > 0 && size.height() > 0)
        return computePreviewWindowSize(size.width(), size.height());
    return unknownSize;
}

QCoro::Task<void> ImagePreviewWindow::open(MultiWindow *windows, QString fileName, QString filePath)
{
    if (!windows)
        co_return;
    const QSizeF size = resolveWindowSize(filePath);
    const qint64 id = windows->createWindow(previewWindowArgument(filePath, fileName));
    // Size first, since centring depends on it, and show last, so the window does not appear at
    // the corner first.
    windows->setFrame(id, QRect(0, 0, int(std::lround(size.width())),
                                int(std::lround(size.height()))));
    windows->center(id);
    windows->setTitle(id, fileName);
    windows->show(id);
}

} // namespace varnesk
