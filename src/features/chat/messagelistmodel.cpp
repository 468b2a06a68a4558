/*
 * Folds timeline steps together and applies them to a flat list model as row removes, updates,
 * inserts and moves. apply() works in a fixed order: clear, removals, updates in place, then new
 * rows, which go straight to their sorted place or, when failed rows or a broken order are
 * involved, to the end before arrange() moves rows. An id index and a count of failed rows are
 * shared state that has to follow each structural change. Expansion is kept by message id apart
 * from the rows, so replacing a row does not collapse it.
 */
#include "features/chat/messagelistmodel.h"

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace varnesk {

// Indexes this step afresh on each call, a cost that one TimelineStepFold fed with several steps
// pays up front.
void TimelineStep::merge(TimelineStep later)
{
    TimelineStepFold fold(std::move(*this));
    fold.add(std::move(later));
    *this = fold.take();
}

TimelineStepFold::TimelineStepFold(TimelineStep start)
    : m_step(std::move(start))
{
    index();
}

// m_at finds a row's place in m_step.rows by id and m_removed mirrors m_step.removed; both have to
// match m_step whenever add() starts.
void TimelineStepFold::index()
{
    indexRows();
    m_removed = QSet<QString>(m_step.removed.cbegin(), m_step.removed.cend());
}

void TimelineStepFold::indexRows()
{
    m_at.clear();
    m_at.reserve(m_step.rows.size());
    for (qsizetype i = 0; i < m_step.rows.size(); ++i)
        m_at.insert(m_step.rows[i].messageId, i);
}

void TimelineStepFold::add(TimelineStep later)
{
    // A clear empties the list before anything else, so whatever was gathered before it no longer
    // counts.
    if (later.clear) {
        m_step = std::move(later);
        index();
        return;
    }
    QSet<QString> dropped;
    // An id goes into removed even when its row was waiting in this step: the list may already
    // show that message from before, and apply() skips ids it does not know.
    for (const QString &id : std::as_const(later.removed)) {
        if (m_at.contains(id))
            dropped.insert(id);
        if (!m_removed.contains(id)) {
            m_removed.insert(id);
            m_step.removed.append(id);
        }
    }
    if (!dropped.isEmpty()) {
        m_step.rows.removeIf([&](const BubbleRow &row) { return dropped.contains(row.messageId); });
        indexRows();
    }
    QSet<QString> back;
    for (BubbleRow &row : later.rows) {
        // A row that comes back after its removal cancels the removal, so removed a followed by a
        // row for a ends as a plain update of a.
        if (m_removed.remove(row.messageId))
            back.insert(row.messageId);
        const auto found = m_at.constFind(row.messageId);
        if (found != m_at.constEnd()) {
            m_step.rows[*found] = std::move(row);
        } else {
            m_at.insert(row.messageId, m_step.rows.size());
            m_step.rows.append(std::move(row));
        }
    }
    if (!back.isEmpty())
        m_step.removed.removeIf([&](const QString &id) { return back.contains(id); });
}

TimelineStep TimelineStepFold::take()
{
    // Emptied along with the step, so the fold can take further steps from scratch.
    m_at.clear();
    m_removed.clear();
    return std::exchange(m_step, TimelineStep{});
}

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
    case KindRole: return int(row.kind);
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
    // Views may write the expansion alone. A write that changes nothing still counts as accepted.
    if (role != ExpandedRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    setExpanded(m_rows[index.row()].messageId, value.toBool());
    return true;
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {
        {MessageIdRole, "messageId"},
        {KindRole, "kind"},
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

// Compares what data() shows of a row. The order key has no role and is left to apply(), and
// expansion is not part of a BubbleRow. A field that gets a role must be compared here too, or
// views keep showing its old value.
QList<int> MessageListModel::changedRoles(const BubbleRow &a, const BubbleRow &b)
{
    QList<int> roles;
    const auto check = [&](bool differs, int role) {
        if (differs)
            roles.append(role);
    };
    check(a.kind != b.kind, KindRole);
    check(a.isMine != b.isMine, IsMineRole);
    check(a.sender != b.sender, SenderRole);
    if (a.body != b.body) {
        roles.append(BodyRole);
        roles.append(Qt::DisplayRole);
    }
    check(a.bubbleColor != b.bubbleColor, BubbleColorRole);
    check(a.textColor != b.textColor, TextColorRole);
    check(a.secondaryColor != b.secondaryColor, SecondaryColorRole);
    check(a.linkColor != b.linkColor, LinkColorRole);
    check(a.status != b.status, StatusRole);
    check(a.failed != b.failed, FailedRole);
    check(a.canResend != b.canResend, CanResendRole);
    check(a.time != b.time, TimeRole);
    check(a.imageOnly != b.imageOnly, ImageOnlyRole);
    check(a.hasAttachment != b.hasAttachment, HasAttachmentRole);
    check(a.attachmentId != b.attachmentId, AttachmentIdRole);
    check(a.attachmentName != b.attachmentName, AttachmentNameRole);
    check(a.attachmentBytes != b.attachmentBytes, AttachmentBytesRole);
    check(a.attachmentPath != b.attachmentPath, AttachmentPathRole);
    check(a.attachmentState != b.attachmentState, AttachmentStateRole);
    check(a.attachmentDurationMs != b.attachmentDurationMs, AttachmentDurationRole);
    return roles;
}

void MessageListModel::apply(TimelineStep step)
{
    // Compared at the end, so a step gives one countChanged at most, and none when as many rows
    // came as went.
    const int before = count();
    if (step.clear && !m_rows.isEmpty()) {
        beginRemoveRows({}, 0, count() - 1);
        m_rows.clear();
        m_index.clear();
        m_expanded.clear();
        m_failedRows = 0;
        endRemoveRows();
    }
    // Positions are gathered against the rows as they stand now; removing in between would shift
    // the later ones.
    QList<int> gone;
    for (const QString &id : std::as_const(step.removed))
        if (const int at = m_index.value(id, -1); at >= 0)
            gone.append(at);
    // A view picks a row's delegate by its kind when it makes the row, so a row whose kind
    // changes (a message whose files are written after it) leaves and comes back as a new one.
    QSet<QString> remadeExpanded;
    for (const BubbleRow &row : std::as_const(step.rows))
        if (const int at = m_index.value(row.messageId, -1);
            at >= 0 && m_rows[at].kind != row.kind && !gone.contains(at)) {
            // Not listed a second time when it is there already, as removeRuns() would then take
            // out another row in its place.
            gone.append(at);
            if (m_expanded.contains(row.messageId))
                remadeExpanded.insert(row.messageId);
        }
    removeRuns(std::move(gone));
    // removeRuns() forgets the expansion of what it removes, so it is put back before the remade
    // rows are inserted and read.
    m_expanded.unite(remadeExpanded);

    QList<BubbleRow> fresh;
    bool reorder = false;
    for (BubbleRow &row : step.rows) {
        const int at = m_index.value(row.messageId, -1);
        if (at < 0) {
            fresh.append(std::move(row));
            continue;
        }
        BubbleRow &old = m_rows[at];
        const QList<int> roles = changedRoles(old, row);
        // A new key matters when it no longer fits between its neighbours. A neighbour updated
        // later in the step makes its own check against this key. A failed state, old or new, asks
        // for arranging regardless.
        if (!(old.order == row.order)) {
            const bool afterPrevious = at == 0 || !shownBefore(row.order, m_rows[at - 1].order);
            const bool beforeNext = at == count() - 1 || !shownBefore(m_rows[at + 1].order, row.order);
            reorder = reorder || !afterPrevious || !beforeNext || row.order.sendState == MessageSendState::Failed
                || old.order.sendState == MessageSendState::Failed;
        }
        // Both states are read before the move below overwrites the old row; a row that turns
        // failed adds 1, one that recovers takes 1 off.
        m_failedRows += int(row.order.sendState == MessageSendState::Failed)
            - int(old.order.sendState == MessageSendState::Failed);
        old = std::move(row);
        if (!roles.isEmpty()) {
            const QModelIndex changed = index(at);
            Q_EMIT dataChanged(changed, changed, roles);
        }
    }
    // The places found below then never decrease, which puts rows bound for one place next to each
    // other.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const BubbleRow &a, const BubbleRow &b) { return shownBefore(a.order, b.order); });
    const bool anyFailed = std::any_of(fresh.begin(), fresh.end(), [](const BubbleRow &row) {
        return row.order.sendState == MessageSendState::Failed;
    });
    if (reorder || anyFailed || m_failedRows > 0) {
        // A failed row stands by its time among its neighbours, which no key alone tells.
        insertRun(count(), std::move(fresh));
        arrange();
    } else if (!fresh.isEmpty()) {
        // Each new row's place in the rows as they stand; rows bound for one place go in as one.
        QList<int> places;
        places.reserve(fresh.size());
        // The search needs m_rows sorted by shownBefore(); the branch above takes the cases where
        // failed rows or changed keys upset that. A key equal to a shown one goes in after it.
        for (const BubbleRow &row : std::as_const(fresh))
            places.append(int(std::upper_bound(m_rows.cbegin(), m_rows.cend(), row.order,
                                               [](const TimelineKey &key, const BubbleRow &r) {
                                                   return shownBefore(key, r.order);
                                               })
                              - m_rows.cbegin()));
        // From the back, so an insert leaves the places still to come as they were. With places 1,
        // 1, 4 one row goes in at 4, then two at 1.
        for (qsizetype end = fresh.size(); end > 0;) {
            qsizetype first = end - 1;
            while (first > 0 && places[first - 1] == places[end - 1])
                --first;
            insertRun(places[end - 1], fresh.mid(first, end - first));
            end = first;
        }
    }
    if (count() != before)
        Q_EMIT countChanged();
}

void MessageListModel::setRows(const QList<BubbleRow> &rows)
{
    TimelineStep step;
    QSet<QString> kept;
    step.rows = rows;
    for (qsizetype i = 0; i < step.rows.size(); ++i) {
        // The position becomes the key, so the rows keep the order they were passed in.
        step.rows[i].order = TimelineKey{qint64(i)};
        kept.insert(step.rows[i].messageId);
    }
    for (const BubbleRow &row : std::as_const(m_rows))
        if (!kept.contains(row.messageId))
            step.removed.append(row.messageId);
    apply(std::move(step));
}

void MessageListModel::dropFront(int count)
{
    count = std::min(count, this->count());
    if (count <= 0)
        return;
    QList<int> rows(count);
    std::iota(rows.begin(), rows.end(), 0);
    removeRuns(std::move(rows));
    Q_EMIT countChanged();
}

void MessageListModel::removeRuns(QList<int> rows)
{
    if (rows.isEmpty())
        return;
    // Highest first, so a removed run does not shift the rows still to go. Rows 7, 6, 5, 2 go as
    // the run 5 to 7 and then row 2.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (qsizetype end = 0; end < rows.size();) {
        qsizetype next = end + 1;
        while (next < rows.size() && rows[next] == rows[next - 1] - 1)
            ++next;
        const int last = rows[end];
        const int first = rows[next - 1];
        beginRemoveRows({}, first, last);
        // The ids and states have to be read before the rows go.
        for (int i = first; i <= last; ++i) {
            m_expanded.remove(m_rows[i].messageId);
            m_index.remove(m_rows[i].messageId);
            m_failedRows -= int(m_rows[i].order.sendState == MessageSendState::Failed);
        }
        m_rows.remove(first, last - first + 1);
        // rowOf() answers for the rows as they stand by the time views hear of the change.
        reindexFrom(first);
        endRemoveRows();
        end = next;
    }
}

void MessageListModel::insertRun(int at, QList<BubbleRow> rows)
{
    if (rows.isEmpty())
        return;
    beginInsertRows({}, at, at + int(rows.size()) - 1);
    for (const BubbleRow &row : std::as_const(rows))
        m_failedRows += int(row.order.sendState == MessageSendState::Failed);
    // Opens the gap in one go and moves the rows into it, so the rows behind shift once.
    m_rows.insert(at, rows.size(), BubbleRow());
    std::move(rows.begin(), rows.end(), m_rows.begin() + at);
    reindexFrom(at);
    endInsertRows();
}

void MessageListModel::arrange()
{
    // Works on row numbers: they are put in reading order first, and arrangeTimeline() turns that
    // into the order to show.
    QList<int> read(m_rows.size());
    std::iota(read.begin(), read.end(), 0);
    std::stable_sort(read.begin(), read.end(),
                     [&](int a, int b) { return readBefore(m_rows[a].order, m_rows[b].order); });
    const QList<int> target = arrangeTimeline(std::move(read), [&](int i) { return m_rows[i].order; });
    // Ids rather than numbers, since numbers go stale with the first move.
    QStringList ids;
    ids.reserve(target.size());
    for (const int i : target)
        ids.append(m_rows[i].messageId);
    for (int i = 0; i < int(ids.size()); ++i) {
        if (m_rows[i].messageId == ids[i])
            continue;
        // Rows above i are settled, so the wanted one stands further down and moves up. The scan
        // relies on target holding each row once. Going from a, b, c to c, a, b takes one move, 2
        // to 0.
        int from = i + 1;
        while (m_rows[from].messageId != ids[i])
            ++from;
        beginMoveRows({}, from, from, {}, i);
        m_rows.move(from, i);
        // Just the rows from i to from have shifted.
        for (int k = i; k <= from; ++k)
            m_index.insert(m_rows[k].messageId, k);
        endMoveRows();
    }
}

void MessageListModel::reindexFrom(int row)
{
    for (int i = std::max(0, row); i < int(m_rows.size()); ++i)
        m_index.insert(m_rows[i].messageId, i);
}

int MessageListModel::rowOf(const QString &messageId) const
{
    return m_index.value(messageId, -1);
}

void MessageListModel::setExpanded(const QString &messageId, bool expanded)
{
    if (expanded == m_expanded.contains(messageId))
        return;
    const int row = rowOf(messageId);
    // An id without a row is ignored, which keeps m_expanded to messages in the list.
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
