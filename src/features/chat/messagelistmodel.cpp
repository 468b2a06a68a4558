#include "features/chat/messagelistmodel.h"

#include "features/chat/liststeps.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

MessageListModel::MessageListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BubbleRow &row = m_rows[index.row()];
    switch (role) {
    case MessageIdRole: return row.messageId;
    case IsMineRole: return row.isMine;
    case SenderRole: return row.sender;
    case Qt::DisplayRole:
    case BodyRole: return row.body;
    case BubbleColorRole: return row.bubbleColor;
    case TextColorRole: return row.textColor;
    case SecondaryColorRole: return row.secondaryColor;
    case LinkColorRole: return row.linkColor;
    case StatusRole: return row.status;
    case FailedRole: return row.failed;
    case CanResendRole: return row.canResend;
    case TimeRole: return row.time;
    case ImageOnlyRole: return row.imageOnly;
    case HasAttachmentRole: return row.hasAttachment;
    case AttachmentIdRole: return row.attachmentId;
    case AttachmentNameRole: return row.attachmentName;
    case AttachmentBytesRole: return row.attachmentBytes;
    case AttachmentPathRole: return row.attachmentPath;
    case AttachmentStateRole: return row.attachmentState;
    case AttachmentDurationRole: return row.attachmentDurationMs;
    case ExpandedRole: return m_expanded.contains(row.messageId);
    default: return {};
    }
}

bool MessageListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != ExpandedRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    setExpanded(m_rows[index.row()].messageId, value.toBool());
    return true;
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {
        {MessageIdRole, "messageId"},
        {IsMineRole, "isMine"},
        {SenderRole, "sender"},
        {BodyRole, "body"},
        {BubbleColorRole, "bubbleColor"},
        {TextColorRole, "textColor"},
        {SecondaryColorRole, "secondaryColor"},
        {LinkColorRole, "linkColor"},
        {StatusRole, "status"},
        {FailedRole, "failed"},
        {CanResendRole, "canResend"},
        {TimeRole, "time"},
        {ImageOnlyRole, "imageOnly"},
        {HasAttachmentRole, "hasAttachment"},
        {AttachmentIdRole, "attachmentId"},
        {AttachmentNameRole, "attachmentName"},
        {AttachmentBytesRole, "attachmentBytes"},
        {AttachmentPathRole, "attachmentPath"},
        {AttachmentStateRole, "attachmentState"},
        {AttachmentDurationRole, "attachmentDurationMs"},
        {ExpandedRole, "expanded"},
    };
}

void MessageListModel::setRows(const QList<BubbleRow> &rows)
{
    // Only the rows between the common head and tail can move, so a message appended or changed
    // costs one pass of comparisons.
    const qsizetype shorter = std::min(m_rows.size(), rows.size());
    qsizetype head = 0;
    while (head < shorter && m_rows.at(head).messageId == rows.at(head).messageId)
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head
           && m_rows.at(m_rows.size() - 1 - tail).messageId == rows.at(rows.size() - 1 - tail).messageId)
        ++tail;
    QStringList current;
    for (qsizetype i = head; i < m_rows.size() - tail; ++i)
        current.append(m_rows.at(i).messageId);
    QStringList target;
    for (qsizetype i = head; i < rows.size() - tail; ++i)
        target.append(rows.at(i).messageId);
    QList<ListStep> steps = planListSteps(current, target);
    for (ListStep &step : steps) {
        step.row += int(head);
        if (step.kind == ListStep::Kind::move)
            step.to += int(head);
    }
    const int before = count();
    for (const ListStep &step : std::as_const(steps)) {
        switch (step.kind) {
        case ListStep::Kind::remove:
            beginRemoveRows({}, step.row, step.row + step.count - 1);
            for (int i = 0; i < step.count; ++i)
                m_expanded.remove(m_rows[step.row + i].messageId);
            m_rows.remove(step.row, step.count);
            endRemoveRows();
            break;
        case ListStep::Kind::insert:
            beginInsertRows({}, step.row, step.row + step.count - 1);
            m_rows.insert(step.row, step.count, BubbleRow());
            std::copy(rows.begin() + step.row, rows.begin() + step.row + step.count, m_rows.begin() + step.row);
            endInsertRows();
            break;
        case ListStep::Kind::move:
            // A move up: the row goes before the one now at `to`.
            beginMoveRows({}, step.row, step.row, {}, step.to);
            m_rows.move(step.row, step.to);
            endMoveRows();
            break;
        }
    }
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (m_rows[i] == rows[i])
            continue;
        m_rows[i] = rows[i];
        const QModelIndex at = index(i);
        Q_EMIT dataChanged(at, at);
    }
    if (count() != before)
        Q_EMIT countChanged();
}

int MessageListModel::rowOf(const QString &messageId) const
{
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[i].messageId == messageId)
            return i;
    return -1;
}

void MessageListModel::setExpanded(const QString &messageId, bool expanded)
{
    if (expanded == m_expanded.contains(messageId))
        return;
    const int row = rowOf(messageId);
    if (row < 0)
        return;
    if (expanded)
        m_expanded.insert(messageId);
    else
        m_expanded.remove(messageId);
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {ExpandedRole});
}

} // namespace varnesk
