#pragma once

#include "db/timelineorder.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QQmlEngine>
#include <QSet>

namespace varnesk {

// What one bubble of the timeline shows, worked out in C++ from a message and the theme.
struct BubbleRow
{
    // What the bubble holds, for the view to pick its parts by.
    enum class Kind { Text, File, TextAndFile };

    QString messageId;
    TimelineKey order; // where the row stands
    Kind kind = Kind::Text;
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

// What the timeline changes at once: rows to add or bring up to date (by id), ids to drop.
struct TimelineStep
{
    // Everything before this step goes first (a room cleared or read again).
    bool clear = false;
    QList<BubbleRow> rows;
    QStringList removed;

    static TimelineStep clearAll()
    {
        TimelineStep step;
        step.clear = true;
        return step;
    }
    bool isEmpty() const { return !clear && rows.isEmpty() && removed.isEmpty(); }
    // Folds a later step in: for a row both name, the later one wins.
    void merge(TimelineStep later);
};

// Steps folded one after another as TimelineStep::merge folds them, each in time linear in the
// step added: a burst folds hundreds of rows and a trim's ids into what waits to be applied.
class TimelineStepFold
{
public:
    TimelineStepFold() = default;
    explicit TimelineStepFold(TimelineStep start);

    bool isEmpty() const { return m_step.isEmpty(); }
    void add(TimelineStep later);
    // What was folded; the fold is empty again.
    TimelineStep take();

private:
    void index();
    void indexRows();

    TimelineStep m_step;
    QHash<QString, qsizetype> m_at; // row by message id
    QSet<QString> m_removed;
};

// The timeline's rows, keyed by message id and kept in timeline order by each row's key. A step
// becomes row removes, inserts (a run of rows at one place as one insert) and dataChanged naming
// only the roles that differ; rows move only when their key moved them. A row whose kind changes
// is removed and inserted again, since a view picks the delegate by kind. Never a reset, so a view
// keeps its place and its delegates. "Expanded" (a long text shown whole) is kept by id and
// dropped with the row.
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
        KindRole,
    };
    Q_ENUM(Role)

    // The kind role's values.
    enum Kind { TextKind = int(BubbleRow::Kind::Text), FileKind = int(BubbleRow::Kind::File),
                TextAndFileKind = int(BubbleRow::Kind::TextAndFile) };
    Q_ENUM(Kind)

    explicit MessageListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<BubbleRow> &rows() const { return m_rows; }
    void apply(TimelineStep step);
    // Makes the rows these, in this order (each keyed by its place): for fixed lists.
    void setRows(const QList<BubbleRow> &rows);
    // Drops the first count rows (the oldest of a window that grew long).
    void dropFront(int count);
    // The roles in which two rows of one message differ.
    static QList<int> changedRoles(const BubbleRow &before, const BubbleRow &after);

    // The row of a message id, or -1.
    Q_INVOKABLE int rowOf(const QString &messageId) const;
    bool isExpanded(const QString &messageId) const { return m_expanded.contains(messageId); }
    Q_INVOKABLE void setExpanded(const QString &messageId, bool expanded);

Q_SIGNALS:
    void countChanged();

private:
    void removeRuns(QList<int> rows);
    void insertRun(int at, QList<BubbleRow> rows);
    // Moves rows so that they stand in timeline order (rows with failed ones among them).
    void arrange();
    void reindexFrom(int row);

    QList<BubbleRow> m_rows;
    QHash<QString, int> m_index;
    QSet<QString> m_expanded;
    int m_failedRows = 0;
};

} // namespace varnesk
