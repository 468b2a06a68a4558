/*
 * Holds the local path and name of one image and the id of the window showing it, and derives the
 * picture's URL and decode size from the path. A setter ignores an unchanged value; otherwise it
 * emits the one shared signal, so bindings on any of these properties are re-evaluated together.
 * Closing goes through the multi-window facility by that id, while zoom and save texts are
 * computed from the arguments alone.
 */
#include "features/media/imagepreviewpageviewmodel.h"

#include "desktop/multiwindow.h"
#include "features/media/imagepreviewwindow.h"
#include "gen/texts.h"
#include "i18n/translations.h"

#include <QImageReader>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace varnesk {

ImagePreviewPageViewModel::ImagePreviewPageViewModel(QObject *parent) : QObject(parent) { }

void ImagePreviewPageViewModel::setFilePath(const QString &path)
{
    if (path == m_filePath)
        return;
    m_filePath = path;
    QImageReader reader(path);
    // Set before the signal, so a binding that reads decodeSize on fileChanged gets the size for
    // the new path.
    m_decodeSize = previewDecodeSize(reader.size());
    Q_EMIT fileChanged();
}

void ImagePreviewPageViewModel::setFileName(const QString &name)
{
    if (name == m_fileName)
        return;
    m_fileName = name;
    Q_EMIT fileChanged();
}

void ImagePreviewPageViewModel::setWindowId(int id)
{
    if (id == m_windowId)
        return;
    m_windowId = id;
    Q_EMIT fileChanged();
}

QUrl ImagePreviewPageViewModel::source() const
{
    return m_filePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_filePath);
}

qreal ImagePreviewPageViewModel::zoomAfterWheel(qreal zoom, int angleDelta) const
{
    // One notch (120) zooms by a quarter.
    const qreal next = zoom * std::pow(1.25, angleDelta / 120.0);
    // From zoom 1, a delta of 120 gives 1.25, while -120 gives 0.8, which is lifted back to 1.
    return std::clamp(next, minimumZoom(), maximumZoom());
}

void ImagePreviewPageViewModel::close(QQuickItem *item)
{
    // Id 0 means that no window id has been set yet.
    if (!item || !item->window() || m_windowId == 0)
        return;
    if (MultiWindow *windows = MultiWindow::owning(item->window()))
        windows->close(m_windowId);
}

QString ImagePreviewPageViewModel::saveMessage(const Translations &texts, std::optional<bool> saved,
                                               const std::optional<QString> &failure)
{
    // An error wins over whatever saved holds.
    if (failure)
        return texts::chatMediaPreviewSaveFailed(texts, *failure);
    return texts.text(saved.value_or(false) ? TextKey::chatMediaPreviewSaved
                                            : TextKey::chatMediaPreviewSaveCancelled);
}

} // namespace varnesk
