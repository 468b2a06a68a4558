#pragma once

#include "framework/provider/provider.h"

#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace varnesk {

class MultiWindow;
class Translations;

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

// The preview page of a secondary window: the picture to show and the window to close.
class ImagePreviewPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY fileChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileChanged)
    Q_PROPERTY(int windowId READ windowId WRITE setWindowId NOTIFY fileChanged)
    Q_PROPERTY(QUrl source READ source NOTIFY fileChanged)
    Q_PROPERTY(QSize decodeSize READ decodeSize NOTIFY fileChanged)
    // The desktop build has no gallery to save to.
    Q_PROPERTY(bool canSave READ canSave CONSTANT)
    Q_PROPERTY(qreal minimumZoom READ minimumZoom CONSTANT)
    Q_PROPERTY(qreal maximumZoom READ maximumZoom CONSTANT)

public:
    explicit ImagePreviewPageModel(QObject *parent = nullptr);

    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path);
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name);
    int windowId() const { return m_windowId; }
    void setWindowId(int id);
    QUrl source() const;
    QSize decodeSize() const { return m_decodeSize; }
    bool canSave() const { return false; }
    qreal minimumZoom() const { return 1; }
    qreal maximumZoom() const { return 8; }

    // The zoom after a wheel turn of angleDelta eighths of a degree, within fit .. 8x.
    Q_INVOKABLE qreal zoomAfterWheel(qreal zoom, int angleDelta) const;
    // Closes the window that shows item, through the multi-window facility.
    Q_INVOKABLE void close(QQuickItem *item);

    // The message after a save: saved (true), cancelled (false or no answer), or "Save failed: "
    // and the error's text when the call failed.
    static QString saveMessage(const Translations &texts, std::optional<bool> saved,
                               const std::optional<QString> &failure);

Q_SIGNALS:
    void fileChanged();

private:
    QString m_filePath;
    QString m_fileName;
    int m_windowId = 0;
    QSize m_decodeSize;
};

} // namespace varnesk
