/*
 * Declares the model behind one attachment card in QML. Its properties fall into what the view
 * writes and what is derived; the setters lead to a new decision or, for the loaded picture, just
 * to a new box. Most derived getters compute their value from the decision and the inputs on each
 * read, so stateChanged must follow every change they depend on. Progress comes in through plain
 * methods instead of properties and is kept only while the matching watched flag is true.
 */
#pragma once

#include "features/media/attachmentcardrules.h"
#include "features/media/iattachmentactions.h"
#include "features/common/bytetext.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace varnesk {

class LocaleSettings;

// The attachment of one message bubble: which presentation it takes, its second line and what
// a tap or the context menu does. The bubble sets the attachment's fields; whoever owns the
// progress feeds it while downloadWatched or transferWatched says it matters.
class AttachmentCardViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString attachmentId READ attachmentId WRITE setAttachmentId NOTIFY inputChanged)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY inputChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY inputChanged)
    Q_PROPERTY(qint64 size READ size WRITE setSize NOTIFY inputChanged)
    // Empty: no local file.
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY inputChanged)
    // "pending", "uploading", "ready" or "failed".
    Q_PROPERTY(QString transferState READ transferState WRITE setTransferState NOTIFY inputChanged)
    // Below 0: none.
    Q_PROPERTY(qint64 durationMs READ durationMs WRITE setDurationMs NOTIFY inputChanged)
    Q_PROPERTY(bool isMine READ isMine WRITE setIsMine NOTIFY inputChanged)
    Q_PROPERTY(bool imageOnly READ imageOnly WRITE setImageOnly NOTIFY inputChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY inputChanged)
    Q_PROPERTY(qreal devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY inputChanged)
    // What the view loaded of the picture: its size (empty while none) and whether it failed.
    Q_PROPERTY(QSize imageSize READ imageSize WRITE setImageSize NOTIFY stateChanged)
    Q_PROPERTY(bool imageBroken READ imageBroken WRITE setImageBroken NOTIFY stateChanged)

    Q_PROPERTY(Presentation presentation READ presentation NOTIFY stateChanged)
    Q_PROPERTY(bool imageForm READ imageForm NOTIFY stateChanged)
    Q_PROPERTY(int boxWidth READ boxWidth NOTIFY stateChanged)
    Q_PROPERTY(int boxHeight READ boxHeight NOTIFY stateChanged)
    Q_PROPERTY(int imageRadius READ imageRadius NOTIFY stateChanged)
    Q_PROPERTY(QUrl imageSource READ imageSource NOTIFY stateChanged)
    Q_PROPERTY(int decodeWidth READ decodeWidth NOTIFY stateChanged)
    Q_PROPERTY(bool downloadWatched READ downloadWatched NOTIFY stateChanged)
    Q_PROPERTY(bool transferWatched READ transferWatched NOTIFY stateChanged)
    Q_PROPERTY(bool showDownloadProgress READ showDownloadProgress NOTIFY stateChanged)
    Q_PROPERTY(bool showTransferProgress READ showTransferProgress NOTIFY stateChanged)
    // 0..1, or below 0 while there is no fraction (the bar then moves without an end).
    Q_PROPERTY(qreal progressFraction READ progressFraction NOTIFY stateChanged)
    Q_PROPERTY(QString secondLine READ secondLine NOTIFY stateChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY stateChanged)
    Q_PROPERTY(QColor secondaryColor READ secondaryColor NOTIFY stateChanged)
    Q_PROPERTY(QColor brokenIconColor READ brokenIconColor NOTIFY stateChanged)
    Q_PROPERTY(bool hasMenu READ hasMenu NOTIFY stateChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY stateChanged)

public:
    // Repeats the rules' enumeration for QML. The values are taken from it, so presentation() can
    // simply cast; a presentation added to the rules has to be added here as well.
    enum Presentation {
        ImageOnly = int(AttachmentPresentation::ImageOnly),
        ImageUnderText = int(AttachmentPresentation::ImageUnderText),
        Video = int(AttachmentPresentation::Video),
        File = int(AttachmentPresentation::File),
    };
    Q_ENUM(Presentation)

    explicit AttachmentCardViewModel(QObject *parent = nullptr);
    ~AttachmentCardViewModel() override;

    // Without actions the card shows its state and does nothing on input.
    void setActions(std::shared_ptr<IAttachmentActions> actions);
    // The locale whose changes remake the texts; by default the view's scope's, taken when the
    // view completes.
    void setLocale(LocaleSettings *locale);

    // The interface requires it, but there is nothing to prepare before the properties are set.
    void classBegin() override {}
    void componentComplete() override;

    QString attachmentId() const { return m_attachmentId; }
    void setAttachmentId(const QString &id);
    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &id);
    QString fileName() const { return m_input.fileName; }
    void setFileName(const QString &name);
    qint64 size() const { return m_size; }
    void setSize(qint64 size);
    // No path reads as an empty string, which the setter turns back into none, so the property can
    // be written with its own value.
    QString localPath() const { return m_input.localPath.value_or(QString()); }
    void setLocalPath(const QString &path);
    QString transferState() const;
    void setTransferState(const QString &state);
    // The overload for C++ callers. The one taking a name converts it and ends up here, so both
    // share the same check for an unchanged value.
    void setTransferState(AttachmentTransferState state);
    // No duration reads as -1, which the setter takes as none again.
    qint64 durationMs() const { return m_input.durationMs.value_or(-1); }
    void setDurationMs(qint64 ms);
    bool isMine() const { return m_input.isMine; }
    void setIsMine(bool mine);
    bool imageOnly() const { return m_input.imageOnly; }
    void setImageOnly(bool imageOnly);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    qreal devicePixelRatio() const { return m_dpr; }
    void setDevicePixelRatio(qreal dpr);
    QSize imageSize() const { return m_imageSize; }
    void setImageSize(QSize size);
    bool imageBroken() const { return m_imageBroken; }
    void setImageBroken(bool broken);

    // The latest progress events; none before the first.
    void setDownloadProgress(std::optional<std::optional<double>> fraction);
    void setTransferProgress(std::optional<std::optional<double>> fraction);

    const AttachmentCardDecision &decision() const { return m_decision; }
    Presentation presentation() const { return Presentation(m_decision.presentation); }
    bool imageForm() const;
    // The box is worked out on each read from the presentation, the picture's size and the broken
    // flag; a change to one of them needs a stateChanged.
    int boxWidth() const { return box().width(); }
    int boxHeight() const { return box().height(); }
    int imageRadius() const { return attachmentImageRadius(m_decision.presentation); }
    QUrl imageSource() const;
    int decodeWidth() const;
    // True as soon as a download is needed, even before one has started, so a feeder can be
    // attached early.
    bool downloadWatched() const { return m_decision.needsDownload; }
    bool transferWatched() const { return m_decision.watchesTransfer; }
    bool showDownloadProgress() const { return m_decision.showDownloadProgress; }
    bool showTransferProgress() const { return m_decision.showTransferProgress; }
    qreal progressFraction() const;
    QString secondLine() const;
    // Has no unit setting or cache of its own; setSize() announces it through refresh().
    QString sizeText() const { return formatByteSize(m_size); }
    QColor secondaryColor() const;
    QColor brokenIconColor() const;
    // Whoever sees true may dereference the action path, and runMenu() does so.
    bool hasMenu() const { return m_decision.actionPath && !m_decision.menu.isEmpty(); }
    bool downloading() const { return m_input.downloading; }

    // Returns without waiting for the action to finish; callers that need the end of it await
    // runTap() instead.
    Q_INVOKABLE void tap();
    // screenPosition: where the menu opens.
    Q_INVOKABLE void openMenu(QPointF position);

    // The flows behind tap() and openMenu(), for callers that await them.
    QCoro::Task<void> runTap();
    QCoro::Task<void> runMenu(QPointF position);

Q_SIGNALS:
    // Emitted before the decision is renewed. A handler that needs derived values should listen to
    // stateChanged.
    void inputChanged();
    void stateChanged();

private:
    // The only place that assigns the decision, so each input that the rules use has to pass
    // through it after a change.
    void refresh();
    QSize box() const { return attachmentBoxSize(m_decision.presentation, m_imageSize, m_imageBroken); }
    void refreshLocalFileExists();
    const Translations &texts() const;
    void toast(const QString &message) const;
    QCoro::Task<void> startDownload();
    // The path is taken by value on purpose: the coroutine keeps its own copy across suspensions,
    // where a reference could outlive the caller's string.
    QCoro::Task<void> revealInFolder(QString path);
    QCoro::Task<void> copyImage(QString path);

    // Null until setActions() is called, so each use has to check it first.
    std::shared_ptr<IAttachmentActions> m_actions;
    // Null until setLocale() or componentComplete() provides one.
    LocaleSettings *m_locale = nullptr;
    QString m_attachmentId;
    QString m_roomId;
    qint64 m_size = 0;
    bool m_dark = false;
    // Stays above 0, since the setter ignores 0 and less.
    qreal m_dpr = 1;
    QSize m_imageSize;
    bool m_imageBroken = false;
    // The setters fill most of it, but fileExists and downloadProgressPresent belong to refresh()
    // and downloading belongs to startDownload().
    AttachmentCardInput m_input;
    std::optional<QString> m_testedPath;
    // Needed beside the path, because none is itself a path that can have been tested: without the
    // flag, a card never tested would look like one tested without a path.
    bool m_tested = false;
    // Two levels: none means no event has arrived, an inner none means an event without a known
    // fraction, and an inner 0.4 means 40 percent.
    std::optional<std::optional<double>> m_downloadProgress;
    std::optional<std::optional<double>> m_transferProgress;
    // The result of the last refresh(); the getters rely on it matching the inputs.
    AttachmentCardDecision m_decision;
};

} // namespace varnesk
