#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QUrl>

#include <optional>

namespace varnesk {

class Translations;

// The preview page of a secondary window: the picture to show and the window to close.
class ImagePreviewPageViewModel : public QObject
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
    explicit ImagePreviewPageViewModel(QObject *parent = nullptr);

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
