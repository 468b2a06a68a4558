#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QQmlEngine>
#include <QSet>

namespace varnesk {

// What one bubble of the timeline shows, worked out in C++ from a message and the theme.
struct BubbleRow
{
    QString messageId;
    bool isMine = false;
    QString sender; // empty for own messages
    QString body;
    QColor bubbleColor;
    QColor textColor;
    QColor secondaryColor;
    QColor linkColor;
    QString status; // empty when committed
    bool failed = false;
    bool canResend = false;
    QString time;
    bool imageOnly = false;
    bool hasAttachment = false;
    // The first attachment, as its card reads it.
    QString attachmentId;
    QString attachmentName;
    qint64 attachmentBytes = 0;
    QString attachmentPath; // empty: not on this device
    QString attachmentState; // the transfer state's name
    qint64 attachmentDurationMs = -1; // below 0: none

    bool operator==(const BubbleRow &) const = default;
};

// The timeline's rows, keyed by message id. Each new list is applied as removes, moves, inserts
// and changes of the rows whose values differ, never as a reset, so a view keeps its place and
// its delegates. "Expanded" (a long text shown whole) is kept by id and dropped with the row.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat view-model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        IsMineRole,
        SenderRole,
        BodyRole,
        BubbleColorRole,
        TextColorRole,
        SecondaryColorRole,
        LinkColorRole,
        StatusRole,
        FailedRole,
        CanResendRole,
        TimeRole,
        ImageOnlyRole,
        HasAttachmentRole,
        AttachmentIdRole,
        AttachmentNameRole,
        AttachmentBytesRole,
        AttachmentPathRole,
        AttachmentStateRole,
        AttachmentDurationRole,
        ExpandedRole,
    };
    Q_ENUM(Role)

    explicit MessageListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<BubbleRow> &rows() const { return m_rows; }
    void setRows(const QList<BubbleRow> &rows);

    // The row of a message id, or -1.
    Q_INVOKABLE int rowOf(const QString &messageId) const;
    bool isExpanded(const QString &messageId) const { return m_expanded.contains(messageId); }
    Q_INVOKABLE void setExpanded(const QString &messageId, bool expanded);

Q_SIGNALS:
    void countChanged();

private:
    QList<BubbleRow> m_rows;
    QSet<QString> m_expanded;
};

} // namespace varnesk
