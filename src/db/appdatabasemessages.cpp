/*
 * Reads and writes the message and attachment rows of the store. The free functions hold the SQL
 * and work on a SqliteConnection inside one job or transaction; the AppDatabase methods await
 * ensureOpen, copy their arguments into such a job and await its result. Writes then return to the
 * calling thread, check that the store still exists, notify the channels, and emit rowsTouched
 * with the ids they touched. Those ids come back through loadTimelineChange, which reads the
 * current rows for them. Numbers above zero are room positions and negative ones are provisional,
 * so code that claims a positive number first moves an uncommitted holder out of the way.
 */
#include "db/appdatabase.h"
#include "db/appdatabasequeries.h"
#include "db/sqlitedatabase.h"
#include "db/timelineorder.h"
#include "framework/json.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// What writeMessage did to the row. Both flags false means nothing changed, written alone means a
// stored row moved on, and both mean a new row; callers sort the id into touched.added or
// touched.changed from this.
struct MessageWrite
{
    bool inserted = false;
    bool written = false;
};

// The room's lowest provisional number minus one; -1 when it has none.
qint64 newProvisionalSeq(SqliteConnection &c, const QString &roomId)
{
    // With provisional rows -1, -2 and -5 this gives -6. The number is only computed, not
    // reserved, so the statement that uses it must run in the same transaction, or two rows could
    // get the same one.
    const auto lowest = c.queryInteger(
        "SELECT MIN(room_seq) AS min_seq FROM room_messages WHERE room_id = ? AND room_seq < 0", {roomId});
    return lowest ? *lowest - 1 : -1;
}

// Makes number n free for messageId: a row of another message that holds it and is not
// committed moves to a new provisional number. A committed holder stays, and the write that
// wanted n then fails on the unique constraint.
void freeSeq(SqliteConnection &c, const QString &roomId, const QString &messageId, qint64 n)
{
    // Zero and provisional numbers are not claimed from another row, so there is nothing to free.
    if (n <= 0)
        return;
    std::optional<QString> holder;
    MessageSendState holderState = MessageSendState::Committed;
    // The message's own row is left out: a message that already holds n must keep it and not be
    // pushed to a provisional number.
    c.query("SELECT message_id, send_state FROM room_messages "
            "WHERE room_id = ? AND room_seq = ? AND message_id != ? LIMIT 1",
            {roomId, n, messageId}, [&](const SqlRow &row) {
                holder = row.text("message_id");
                holderState = messageSendStateFromSql(row.text("send_state"));
            });
    // The starting value of holderState is not relied on: without a holder the first test already
    // returns.
    if (!holder || holderState == MessageSendState::Committed)
        return;
    // Only the number changes; the row keeps its send state and its content. If an unsent message
    // holds 7 and the lowest provisional number is -2, it moves to -3 and 7 is free for the
    // caller's write in the same transaction.
    c.execute("UPDATE room_messages SET room_seq = ? WHERE room_id = ? AND message_id = ?",
              {newProvisionalSeq(c, roomId), roomId, *holder});
}

// A message row written as insertMessageIfAbsent and commitNumberedMessage write it.
MessageWrite writeMessage(SqliteConnection &c, const RoomMessagesCompanion &message, bool raiseLatestSeq)
{
    // A companion without a send state counts as a committed message, here and in the batch and
    // announcement code.
    const bool committing = message.sendState.valueOr(MessageSendState::Committed) == MessageSendState::Committed;
    // Runs on the two paths that write, not on the early return for an unchanged row. It reads
    // roomSeq without a fallback, so a caller that passes raiseLatestSeq must have set the number.
    // MAX keeps a higher stored number: 12 stays 12 when message 9 arrives.
    const auto raise = [&] {
        if (raiseLatestSeq)
            c.execute("UPDATE rooms SET latest_seq = MAX(latest_seq, ?) WHERE room_id = ?",
                      {message.roomSeq.value(), message.roomId.valueOr(QString())});
    };
    const QString roomId = message.roomId.valueOr(QString());
    const QString messageId = message.messageId.valueOr(QString());
    // Stays empty when the room has no row with this id, which selects the insert path below.
    std::optional<MessageSendState> stored;
    c.query("SELECT send_state FROM room_messages WHERE room_id = ? AND message_id = ?", {roomId, messageId},
            [&](const SqlRow &row) { stored = messageSendStateFromSql(row.text("send_state")); });
    if (stored) {
        // Committed once: a committed row, or a state other than committed, changes nothing.
        if (*stored == MessageSendState::Committed || !committing)
            return MessageWrite{};
        // Must come before the UPDATE: while another row still holds the number, the unique
        // constraint would reject it.
        if (message.roomSeq.present())
            freeSeq(c, roomId, messageId, message.roomSeq.value());
        // Only the number, the send state and the commit time move on. Sender, body, kind and
        // client time stay as they were stored, even if the companion carries other values.
        std::string sql = "UPDATE room_messages SET ";
        std::vector<SqlValue> args;
        // Adds the column and its argument together, so the placeholders and args stay in the same
        // order. The comma depends on args being empty only before the first column.
        const auto set = [&](const char *column, SqlValue value) {
            if (!args.empty())
                sql += ", ";
            sql += column;
            sql += " = ?";
            args.push_back(std::move(value));
        };
        if (message.roomSeq.present())
            set("room_seq", message.roomSeq.value());
        if (message.sendState.present())
            set("send_state", enumName(message.sendState.value()));
        if (message.committedAt.present())
            set("committed_at", sqlValue(message.committedAt.value()));
        // With none of the three fields present the SET list would be empty and the statement
        // invalid, so no UPDATE runs.
        if (!args.empty()) {
            sql += " WHERE room_id = ? AND message_id = ?";
            args.push_back(roomId);
            args.push_back(messageId);
            c.execute(sql, args);
        }
        raise();
        return MessageWrite{false, true};
    }
    // A new row in another state than committed does not displace a holder; a clash of numbers
    // then makes the insert fail.
    if (committing && message.roomSeq.present())
        freeSeq(c, roomId, messageId, message.roomSeq.value());
    const auto s = insertStatement("room_messages", message.insertMap());
    c.execute(s.sql, s.args);
    raise();
    return MessageWrite{true, true};
}

// What a member's catch-up batch did, for its notifications.
struct CommittedBatchOutcome
{
    // The result goes back to the caller. The two lists below run parallel to the first
    // result.applied writes, so entry i belongs to writes[i].
    CommittedBatchResult result;
    QList<bool> written;  // per applied write: its message row was inserted or moved on
    QList<bool> inserted; // per applied write: a new row
    // True once an applied write carried an attachment; it decides whether the attachments channel
    // is notified.
    bool attachments = false;
};

// The write's attachments, ready with the stored local file, else pending; gives the pending ones.
QSet<QString> writeCommittedAttachments(SqliteConnection &c, const QString &roomId, const CommittedMessageWrite &write)
{
    QSet<QString> pending;
    // Copied by value because the room, the transfer state and the path are filled in before the
    // row is written.
    for (RoomAttachmentsCompanion attachment : write.attachments) {
        const QString attachmentId = attachment.attachmentId.valueOr(QString());
        // Set only when the attachment is stored already and has a path. A new attachment and a
        // stored one without a path both stay empty and count as pending.
        std::optional<QString> localPath;
        c.query("SELECT local_path FROM room_attachments WHERE room_id = ? AND attachment_id = ?",
                {roomId, attachmentId}, [&](const SqlRow &row) {
                    if (!row.isNull("local_path"))
                        localPath = row.text("local_path");
                });
        // The room of the batch replaces whatever room the companion names, as it does for the
        // message and the cursor.
        attachment.roomId = roomId;
        attachment.transferState = localPath ? AttachmentTransferState::Ready : AttachmentTransferState::Pending;
        // Handing the stored path on lets a repeated catch-up keep a file that was already
        // fetched, instead of marking it pending again.
        if (localPath)
            attachment.localPath = localPath;
        else
            pending.insert(attachmentId);
        // Keyed by room and attachment id, so applying the same message twice updates the row
        // instead of failing on a duplicate.
        const auto s = upsertStatement("room_attachments", attachment.insertMap(), attachment.updateMap(),
                                       {"room_id", "attachment_id"});
        c.execute(s.sql, s.args);
    }
    return pending;
}

// Adds one successful write to the outcome. It must run exactly once per applied write and in
// order, because the lists are later read by the index of the write; pending ids are collected
// even when the message row itself was unchanged.
void noteApplied(CommittedBatchOutcome &out, const CommittedMessageWrite &write, QSet<QString> pending,
                 const MessageWrite &row)
{
    ++out.result.applied;
    out.result.pendingAttachments.unite(pending);
    out.written.append(row.written);
    out.inserted.append(row.inserted);
    out.attachments = out.attachments || !write.attachments.isEmpty();
}

// Each write in a transaction of its own: a failing one is undone alone and ends the batch, the
// ones before it stay. Not savepoints of one transaction: a full disk may make SQLite roll the
// whole transaction back by itself, which would take the writes before the failing one along.
CommittedBatchOutcome applyCommittedOneByOne(SqliteConnection &c, const QString &roomId,
                                             const QList<CommittedMessageWrite> &writes, CursorMove move)
{
    // What one write's transaction produced. It is kept apart from the outcome until the
    // transaction has committed, so a write that is rolled back leaves no trace there.
    struct Applied
    {
        QSet<QString> pending;
        MessageWrite row;
        bool cursorHeld = false;
    };
    CommittedBatchOutcome out;
    // Starts as true when a cursor move was asked for, and a single write whose cursor did not
    // hold turns it false for the whole batch.
    out.result.cursorHeld = move != CursorMove::None;
    for (const CommittedMessageWrite &write : writes) {
        try {
            Applied applied = c.transaction([&] {
                Applied a;
                a.pending = writeCommittedAttachments(c, roomId, write);
                RoomMessagesCompanion message = write.message;
                message.roomId = roomId;
                // The room's number is not raised here but by the next statement, which also runs
                // when the message was committed before and writeMessage changed nothing.
                a.row = writeMessage(c, message, false);
                // A message without a number counts as 0, which MAX ignores against a higher
                // stored number.
                c.execute("UPDATE rooms SET latest_seq = MAX(latest_seq, ?) WHERE room_id = ?",
                          {message.roomSeq.valueOr(0), roomId});
                RoomCursorsCompanion cursor = write.cursor;
                cursor.roomId = roomId;
                if (move == CursorMove::Forward)
                    writeCursor(c, cursor);
                // Forward counts as held once writeCursor returned. Next takes the answer of
                // writeNextCursor, which is false when a gap lies below the position. For None
                // neither cursor function is called.
                a.cursorHeld = move == CursorMove::Forward || (move == CursorMove::Next && writeNextCursor(c, cursor));
                return a;
            });
            if (!applied.cursorHeld)
                out.result.cursorHeld = false;
            noteApplied(out, write, std::move(applied.pending), applied.row);
        } catch (...) {
            // The error travels inside the result instead of being thrown, so the caller also
            // learns how many writes before it were kept. Later writes are not tried.
            out.result.error = std::current_exception();
            break;
        }
    }
    return out;
}

// The same rows as applyCommittedOneByOne when no write fails, in fewer statements: a new
// numbered row is inserted straight away (a row already there, by id or by number, is left as it
// is by the insert and takes writeMessage's way), and the room's number and the cursor move once,
// to where the writes one by one would leave them. Throws on any failing write, leaving work
// for the caller to undo. Every cursor has its epoch and number.
CommittedBatchOutcome applyCommittedBatch(SqliteConnection &c, const QString &roomId,
                                          const QList<CommittedMessageWrite> &writes, CursorMove move)
{
    CommittedBatchOutcome out;
    out.result.cursorHeld = move != CursorMove::None;
    // Highest number seen in the batch, written to the room once after the loop; empty only when
    // there were no writes.
    std::optional<qint64> latestSeq;
    // Points into writes, which outlives the loop, so the winning cursor is copied only once at
    // the end.
    const CommittedMessageWrite *cursorWrite = nullptr;
    for (const CommittedMessageWrite &write : writes) {
        const RoomCursorsCompanion &cursor = write.cursor;
        QSet<QString> pending = writeCommittedAttachments(c, roomId, write);
        RoomMessagesCompanion message = write.message;
        message.roomId = roomId;
        const bool committing =
            message.sendState.valueOr(MessageSendState::Committed) == MessageSendState::Committed;
        bool inserted = false;
        // Only a committed row with a positive number may take the direct insert. Other rows go to
        // writeMessage, which handles them by their state and number.
        if (committing && message.roomSeq.present() && message.roomSeq.value() > 0) {
            const auto s = insertStatement("room_messages", message.insertMap());
            // One changed row means the insert took place, and zero means a conflict. If new
            // message B wants 7 while unsent message A holds it, the insert gives 0, and
            // writeMessage then moves A to a provisional number and inserts B at 7.
            inserted = c.execute(s.sql + " ON CONFLICT DO NOTHING", s.args) == 1;
        }
        const MessageWrite row = inserted ? MessageWrite{true, true} : writeMessage(c, message, false);
        // Writes numbered 5, 9 and 7 leave 9 here. The number counts even if the row was stored
        // already, just as in the write-by-write version.
        latestSeq = std::max(latestSeq.value_or(std::numeric_limits<qint64>::min()), message.roomSeq.valueOr(0));
        // A cursor moves to a position at or above its own, so the last of the highest wins.
        const auto position = [](const RoomCursorsCompanion &x) {
            // Pairs compare the epoch first and the number second, so epoch 2 at number 1 stands
            // above epoch 1 at number 50. Both values must be present, which
            // applyCommittedMessages checks before it calls this function.
            return std::pair(x.ownerEpoch.value(), x.lastRoomSeq.value());
        };
        // On equal positions the later write replaces the earlier one, as it would if the cursors
        // were written in turn.
        if (!cursorWrite || position(cursor) >= position(cursorWrite->cursor))
            cursorWrite = &write;
        // These moves cannot be folded into one: whether a position follows without a gap depends
        // on where the write before it left the cursor.
        if (move == CursorMove::Next) {
            RoomCursorsCompanion next = cursor;
            next.roomId = roomId;
            if (!writeNextCursor(c, next))
                out.result.cursorHeld = false;
        }
        noteApplied(out, write, std::move(pending), row);
    }
    if (latestSeq)
        c.execute("UPDATE rooms SET latest_seq = MAX(latest_seq, ?) WHERE room_id = ?", {*latestSeq, roomId});
    // The single write for Forward. Next has already moved the cursor inside the loop, and None
    // leaves it alone.
    if (cursorWrite && move == CursorMove::Forward) {
        RoomCursorsCompanion cursor = cursorWrite->cursor;
        cursor.roomId = roomId;
        writeCursor(c, cursor);
    }
    return out;
}

// The fields that decide a message's place in the timeline. Whole reads pass this to
// arrangeTimeline and change reads compare with it in timelineBefore, so both must keep using the
// same key.
TimelineKey keyOf(const RoomMessage &message)
{
    return {message.roomSeq, message.clientCreatedAt, message.sendState};
}

// Numbered rows (0 and up) by number, then provisional rows by client time and number: the
// order of "ORDER BY CASE WHEN room_seq < 0 THEN 1 ELSE 0 END, CASE WHEN room_seq < 0 THEN
// client_created_at END, room_seq", read as two queries so that the first walks the
// (room_id, room_seq) index instead of sorting the whole room.
QList<RoomMessage> timelineMessages(SqliteConnection &c, const QString &roomId)
{
    // Both queries append to this one list, so the numbered rows have to be read first.
    QList<RoomMessage> all;
    const auto add = [&](const SqlRow &row) { all.push_back(RoomMessage::fromMap(row)); };
    c.query("SELECT * FROM room_messages WHERE room_id = ? AND room_seq >= 0 ORDER BY room_seq ASC", {roomId}, add);
    c.query("SELECT * FROM room_messages WHERE room_id = ? AND room_seq < 0 "
            "ORDER BY client_created_at ASC, room_seq ASC",
            {roomId}, add);
    return arrangeTimeline(std::move(all), keyOf);
}

// Ordered by file name across the whole room, not grouped by message; a caller that wants them per
// message has to group them, as getHistoryPage does.
QList<RoomAttachment> roomAttachments(SqliteConnection &c, const QString &roomId)
{
    return rows<RoomAttachment>(c, "SELECT * FROM room_attachments WHERE room_id = ? ORDER BY file_name ASC",
                                {roomId});
}

// There is no ORDER BY, so the rows come in whatever order SQLite reads them.
QList<RoomMember> roomMembers(SqliteConnection &c, const QString &roomId)
{
    return rows<RoomMember>(c, "SELECT * FROM room_members WHERE room_id = ?", {roomId});
}

// Names only the attachment, because the writers that use this do not look up its message.
// readTimelineChange finds the message later and reports it as changed.
RoomRowsTouched attachmentTouched(const QString &roomId, const QString &attachmentId)
{
    RoomRowsTouched touched{roomId};
    touched.attachments.insert(attachmentId);
    return touched;
}

// A set of ids as one bound JSON array, read back through json_each: one statement for any count.
QString idArray(const QSet<QString> &ids)
{
    // Two ids give an array such as ["a","b"], and an empty set gives [], which matches no row.
    // Binding one value keeps the statement text fixed and clear of SQLite's limit on bound
    // parameters.
    Json array = Json::array();
    for (const QString &id : ids)
        array.push_back(id.toStdString());
    return QString::fromStdString(array.dump());
}

// Comparison for std::sort, so readBefore must remain a strict ordering: it may not call a message
// earlier than itself.
bool timelineBefore(const RoomMessage &a, const RoomMessage &b)
{
    return readBefore(keyOf(a), keyOf(b));
}

// Turns touched ids into the rows as they stand now. Several writes may have happened since the
// ids were noted, so the state found here counts, not the state at the time of each write.
RoomTimelineChange readTimelineChange(SqliteConnection &c, const QString &roomId, const RoomRowsTouched &touched)
{
    RoomTimelineChange change;
    // A copy, since messages found through their attachments are added to it.
    QSet<QString> changed = touched.changed;
    if (!touched.attachments.isEmpty()) {
        // A touched attachment changes what its message shows, so the owning message is looked up
        // and treated as changed.
        c.query("SELECT DISTINCT message_id FROM room_attachments WHERE room_id = ? AND attachment_id IN "
                "(SELECT value FROM json_each(?))",
                {roomId, idArray(touched.attachments)}, [&](const SqlRow &row) {
                    const QString messageId = row.text("message_id");
                    // A message that is new in this change is already delivered in full with its
                    // attachments, so it is not listed as changed as well.
                    if (!touched.added.contains(messageId))
                        changed.insert(messageId);
                });
    }
    const QSet<QString> wanted = touched.added + changed;
    // Ids that really came back from the query; those wanted but not found end up in removed.
    QSet<QString> found;
    QSet<QString> removed = touched.removed;
    if (!wanted.isEmpty()) {
        const QString ids = idArray(wanted);
        c.query("SELECT * FROM room_messages WHERE room_id = ? AND message_id IN (SELECT value FROM json_each(?))",
                {roomId, ids}, [&](const SqlRow &row) {
                    RoomMessage message = RoomMessage::fromMap(row);
                    // The id has to be noted before the next statement moves the message away. An
                    // id in both sets is delivered as added, because added is tested first.
                    found.insert(message.messageId);
                    (touched.added.contains(message.messageId) ? change.added : change.changed).push_back(std::move(message));
                });
        // Reads the full attachment list of each wanted message and not just the touched ones, so
        // the change carries the complete set for that message.
        c.query("SELECT * FROM room_attachments WHERE room_id = ? AND message_id IN (SELECT value FROM json_each(?)) "
                "ORDER BY message_id ASC, file_name ASC",
                {roomId, ids}, [&](const SqlRow &row) { change.attachments.push_back(RoomAttachment::fromMap(row)); });
        // Gone again before this read: to the reader they are removed.
        removed.unite(wanted - found);
    }
    // The query by id set promises no order, so both lists are put into timeline order here.
    std::sort(change.added.begin(), change.added.end(), timelineBefore);
    std::sort(change.changed.begin(), change.changed.end(), timelineBefore);
    // QSet iterates in no fixed order; sorting makes the same change give the same list.
    change.removed = QStringList(removed.begin(), removed.end());
    change.removed.sort();
    return change;
}

} // namespace

QCoro::Task<RoomTimelineChange> AppDatabase::loadTimelineChange(QString roomId, RoomRowsTouched touched)
{
    // A reset carries no rows, only the flag, and an empty set of touched ids gives an empty
    // change. Both are answered without opening or reading the database.
    if (touched.reset || touched.isEmpty()) {
        RoomTimelineChange change;
        change.reset = touched.reset;
        co_return change;
    }
    auto db = co_await ensureOpen();
    // The arguments are captured by value, here and in the other jobs, because the lambda runs on
    // the database worker and not in this coroutine.
    auto job = db->run([roomId, touched](SqliteConnection &c) { return readTimelineChange(c, roomId, touched); });
    co_return co_await job;
}

QCoro::Task<RoomHistoryPage> AppDatabase::getHistoryPage(QString roomId, qint64 after, int limit)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId, after, limit](SqliteConnection &c) {
        RoomHistoryPage page;
        // The whole timeline, with provisional rows. The limit does not apply to this branch.
        if (after < 0) {
            page.messages = timelineMessages(c, roomId);
            for (RoomAttachment &attachment : roomAttachments(c, roomId))
                page.attachments[attachment.messageId].push_back(std::move(attachment));
            return page;
        }
        // Since after is zero or more here, the provisional rows, which are negative, cannot
        // match.
        page.messages = rows<RoomMessage>(
            c, "SELECT * FROM room_messages WHERE room_id = ? AND room_seq > ? ORDER BY room_seq ASC LIMIT ?",
            {roomId, after, qint64(limit)});
        // Must return before last() is used below, which needs a non-empty list.
        if (page.messages.isEmpty())
            return page;
        // Covers the page by its range of numbers instead of listing ids. With after 10, a limit
        // of 3 and rows 11, 12 and 15, it takes the attachments of messages above 10 and up to 15.
        // Both reads belong to one job, so the range holds exactly the rows of the page.
        c.query("SELECT * FROM room_attachments WHERE room_id = ? AND message_id IN (SELECT message_id FROM "
                "room_messages WHERE room_id = ? AND room_seq > ? AND room_seq <= ?) ORDER BY file_name ASC",
                {roomId, roomId, after, page.messages.last().roomSeq}, [&](const SqlRow &row) {
                    RoomAttachment attachment = RoomAttachment::fromMap(row);
                    page.attachments[attachment.messageId].push_back(std::move(attachment));
                });
        return page;
    });
    co_return co_await job;
}

QCoro::Task<RoomTimelinePage> AppDatabase::getTimelinePage(QString roomId, std::optional<qint64> before, int limit)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId, before, limit](SqliteConnection &c) {
        RoomTimelinePage page;
        QList<RoomMessage> numbered;
        const auto add = [&](const SqlRow &row) { numbered.push_back(RoomMessage::fromMap(row)); };
        // Walks the (room_id, room_seq) index down from the top: the page, not the room.
        if (before)
            c.query("SELECT * FROM room_messages WHERE room_id = ? AND room_seq >= 0 AND room_seq < ? "
                    "ORDER BY room_seq DESC LIMIT ?",
                    {roomId, *before, qint64(limit)}, add);
        else
            c.query("SELECT * FROM room_messages WHERE room_id = ? AND room_seq >= 0 ORDER BY room_seq DESC LIMIT ?",
                    {roomId, qint64(limit)}, add);
        // Fewer rows than asked for means the start of the room was reached. A room with exactly
        // 50 rows and a limit of 50 gives false, and the next older page is then empty and gives
        // true. This must be taken before provisional rows join the list, or they would be counted
        // too.
        page.atStart = numbered.size() < limit;
        // The rows were read newest first to get the top of the index; the timeline needs them by
        // rising number.
        std::reverse(numbered.begin(), numbered.end());
        // Provisional rows go with the newest page only, so paging back through older ones does
        // not deliver them again.
        if (!before)
            c.query("SELECT * FROM room_messages WHERE room_id = ? AND room_seq < 0 "
                    "ORDER BY client_created_at ASC, room_seq ASC",
                    {roomId}, add);
        page.messages = arrangeTimeline(std::move(numbered), keyOf);
        if (page.messages.isEmpty())
            return page;
        // Ids are collected instead of using a range of numbers, because the page can mix numbered
        // and provisional rows.
        QSet<QString> ids;
        for (const RoomMessage &message : std::as_const(page.messages))
            ids.insert(message.messageId);
        c.query("SELECT * FROM room_attachments WHERE room_id = ? AND message_id IN (SELECT value FROM json_each(?)) "
                "ORDER BY message_id ASC, file_name ASC",
                {roomId, idArray(ids)}, [&](const SqlRow &row) { page.attachments.push_back(RoomAttachment::fromMap(row)); });
        return page;
    });
    co_return co_await job;
}

QCoro::Task<std::optional<RoomMessage>> AppDatabase::getMessage(QString roomId, QString messageId)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId, messageId](SqliteConnection &c) {
        return firstRow<RoomMessage>(c, "SELECT * FROM room_messages WHERE room_id = ? AND message_id = ? LIMIT 1",
                                     {roomId, messageId});
    });
    co_return co_await job;
}

QCoro::Task<qint64> AppDatabase::getLatestMessageSeq(QString roomId)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId](SqliteConnection &c) {
        // Looks at the stored messages, not at the room's latest_seq. After clearMessagesLocally
        // it therefore gives 0 while the room keeps its higher number. Provisional numbers are
        // left out, and a room without numbered messages gives 0.
        return c
            .queryInteger("SELECT MAX(room_seq) AS max_seq FROM room_messages WHERE room_id = ? AND room_seq > 0",
                          {roomId})
            .value_or(0);
    });
    co_return co_await job;
}

QCoro::Task<QList<RoomMessage>> AppDatabase::getMessagesAfter(QString roomId, qint64 after)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId, after](SqliteConnection &c) {
        // A negative position asks for the whole timeline, provisional rows included; from 0 up
        // only numbered rows above it are given.
        if (after < 0)
            return timelineMessages(c, roomId);
        return rows<RoomMessage>(
            c, "SELECT * FROM room_messages WHERE room_id = ? AND room_seq > ? ORDER BY room_seq ASC",
            {roomId, after});
    });
    co_return co_await job;
}

QCoro::Task<RoomTimeline> AppDatabase::loadRoomTimeline(QString roomId)
{
    auto db = co_await ensureOpen();
    // One job: no write lands between the three reads.
    auto job = db->run([roomId](SqliteConnection &c) {
        // Messages, members and attachments are read on the same connection in one go, so an
        // attachment's message cannot be deleted between the reads.
        RoomTimeline timeline;
        timeline.messages = timelineMessages(c, roomId);
        timeline.members = roomMembers(c, roomId);
        timeline.attachments = roomAttachments(c, roomId);
        return timeline;
    });
    co_return co_await job;
}

QCoro::Task<qint64> AppDatabase::insertOptimisticMessage(QString roomId, QString messageId, QString senderPeerId,
                                                         qint64 clientCreatedAt, MessageKind kind, QString body)
{
    // The store can be destroyed while this coroutine waits for the database. The guarded pointer
    // is tested after the wait, and no member may be used once it is null. The other writing
    // methods follow the same pattern.
    QPointer<AppDatabase> self(this);
    auto db = co_await ensureOpen();
    // Choosing the number and inserting the row share one transaction, so two messages sent in
    // quick succession get different numbers, for example -1 and then -2.
    auto job = db->transaction(
        [roomId, messageId, senderPeerId, clientCreatedAt, kind, body](SqliteConnection &c) {
            const qint64 s = newProvisionalSeq(c, roomId);
            c.execute("INSERT INTO room_messages (room_id, message_id, room_seq, sender_peer_id, "
                      "client_created_at, kind, body, send_state) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                      {roomId, messageId, s, senderPeerId, clientCreatedAt, enumName(kind), body,
                       enumName(MessageSendState::Sending)});
            return s;
        });
    const qint64 seq = co_await job;
    // The row is stored even though the store is gone, so its number is still returned; only the
    // notifications are dropped.
    if (!self)
        co_return seq;
    // The channel is notified first and the touched ids follow. There is no announcement, because
    // the row is still being sent.
    notify(channels::messages, roomId);
    RoomRowsTouched touched{roomId};
    touched.added.insert(messageId);
    Q_EMIT rowsTouched(touched);
    co_return seq;
}

QCoro::Task<bool> AppDatabase::insertMessageIfAbsent(RoomMessagesCompanion message)
{
    // writeMessageRow writes to this through a pointer. It lives in this coroutine's frame, which
    // stays alive until the awaited write has finished.
    bool inserted = false;
    auto writing = writeMessageRow(std::move(message), false, &inserted);
    co_await std::move(writing);
    // Gives inserted and not written: when an own provisional row becomes committed the answer is
    // false, although that change was stored and announced.
    co_return inserted;
}

QCoro::Task<bool> AppDatabase::commitNumberedMessage(RoomMessagesCompanion message)
{
    // Checked before anything is written. It also guarantees the number that writeMessage reads
    // without a fallback when it raises the room's latest number.
    if (!message.roomSeq.present() || message.sendState.valueOr(MessageSendState::Committed) != MessageSendState::Committed)
        throw StateError(u"A numbered commit needs a committed row with its number"_s);
    auto writing = writeMessageRow(std::move(message), true, nullptr);
    // The result is true for a new row and also for a provisional row that became committed.
    co_return co_await std::move(writing);
}

QCoro::Task<PostedCommitResult> AppDatabase::commitPostedMessages(QString roomId, std::optional<qint64> firstSeq,
                                                                  QList<RoomMessagesCompanion> messages,
                                                                  std::function<void(const PostedCommitResult &)> onCommitted)
{
    QPointer<AppDatabase> self(this);
    auto db = co_await ensureOpen();
    using Outcome = PostedCommitResult::Outcome;
    // Carries the outcome from the worker to the calling thread. The items in result and the
    // entries in writes each run parallel to messages, including messages that were refused.
    struct Done
    {
        PostedCommitResult result;
        QList<MessageWrite> writes;
    };
    auto commit = [roomId, firstSeq, messages](SqliteConnection &c) {
        Done done;
        // Read inside the transaction, before the messages are written, so the returned room still
        // shows the latest number from before this commit.
        done.result.room = firstRow<Room>(c, "SELECT * FROM rooms WHERE room_id = ? LIMIT 1", {roomId});
        // The next free number, advanced only when a row was written. With firstSeq 10 and
        // messages A new, B committed before and C new, A gets 10, C gets 11 and B gets none.
        std::optional<qint64> next = firstSeq;
        for (RoomMessagesCompanion message : messages) {
            PostedCommitResult::Item item;
            MessageWrite write;
            if (!done.result.room) {
                item.outcome = Outcome::RoomNotFound;
            } else {
                std::optional<MemberStatus> status;
                // Membership is looked up for each message by its own sender, so one batch may mix
                // accepted and refused messages.
                c.query("SELECT member_status FROM room_members WHERE room_id = ? AND peer_id = ? LIMIT 1",
                        {roomId, message.senderPeerId.valueOr(QString())},
                        [&](const SqlRow &row) { status = memberStatusFromSql(row.text("member_status")); });
                // A sender without a member row is refused in the same way as one whose status is
                // Removed.
                if (!status || *status == MemberStatus::Removed) {
                    item.outcome = Outcome::NotMember;
                } else if (!next) {
                    item.outcome = Outcome::Unnumbered;
                } else {
                    // Room, number and state are set here and override what the companion holds.
                    message.roomId = roomId;
                    message.roomSeq = *next;
                    message.sendState = MessageSendState::Committed;
                    // Each on its own savepoint: a failing write leaves the others in place.
                    c.execute("SAVEPOINT posted_message");
                    try {
                        write = writeMessage(c, message, true);
                        c.execute("RELEASE posted_message");
                        item.outcome = write.written ? Outcome::Committed : Outcome::AlreadyCommitted;
                        // Counts up only after the savepoint was released, so a message that fails
                        // leaves its number to the next one and no gap appears.
                        if (write.written)
                            item.roomSeq = (*next)++;
                    } catch (...) {
                        // The error is kept for this one item, and the loop goes on with the next
                        // message.
                        item.error = std::current_exception();
                        // ROLLBACK TO undoes the statements but leaves the savepoint open, so the
                        // RELEASE after it is needed to close it before the next message opens one
                        // of the same name.
                        c.execute("ROLLBACK TO posted_message");
                        c.execute("RELEASE posted_message");
                    }
                }
            }
            done.result.items.append(item);
            done.writes.append(write);
        }
        return done;
    };
    // Uses run with a transaction inside it, so that onCommitted is called after the commit but
    // still within the same job. If the transaction throws, onCommitted is not called.
    auto job = db->run([commit, onCommitted](SqliteConnection &c) {
        Done done = c.transaction([&] { return commit(c); });
        if (onCommitted)
            onCommitted(done.result);
        return done;
    });
    Done done = co_await job;
    // The messages are committed and onCommitted has run, so the result is still valid without the
    // store.
    if (!self)
        co_return done.result;
    RoomRowsTouched touched{roomId};
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (done.result.items[i].outcome == Outcome::Committed)
            (done.writes[i].inserted ? touched.added : touched.changed).insert(messages[i].messageId.valueOr(QString()));
    }
    // If no message was committed, no timeline row changed and nobody is notified.
    if (touched.added.isEmpty() && touched.changed.isEmpty())
        co_return done.result;
    notify(channels::messages, roomId);
    notify(channels::rooms, roomId);
    Q_EMIT rowsTouched(touched);
    // A slot connected to onMessageCommitted may destroy the store, so the pointer is tested again
    // before each announcement.
    for (qsizetype i = 0; i < messages.size() && self; ++i) {
        if (done.result.items[i].outcome != Outcome::Committed)
            continue;
        // The caller's companion lacks the number given during the commit, so the announced
        // message is rebuilt with the values that were written.
        RoomMessagesCompanion message = messages[i];
        message.roomId = roomId;
        message.roomSeq = done.result.items[i].roomSeq;
        message.sendState = MessageSendState::Committed;
        announceCommitted(message);
    }
    co_return done.result;
}

// The shared path of insertMessageIfAbsent and commitNumberedMessage: one transaction, then
// notifications if the row changed. The inserted pointer may be null; otherwise it must stay valid
// until the task has finished.
QCoro::Task<bool> AppDatabase::writeMessageRow(RoomMessagesCompanion message, bool raiseLatestSeq, bool *inserted)
{
    QPointer<AppDatabase> self(this);
    auto db = co_await ensureOpen();
    auto job = db->transaction(
        [message, raiseLatestSeq](SqliteConnection &c) { return writeMessage(c, message, raiseLatestSeq); });
    const MessageWrite outcome = co_await job;
    if (inserted)
        *inserted = outcome.inserted;
    // An unchanged row is not reported, so delivering the same committed message twice announces
    // it once.
    if (!self || !outcome.written)
        co_return outcome.written;
    const QString roomId = message.roomId.valueOr(QString());
    notify(channels::messages, roomId);
    // The rooms channel is needed only if this write also raised the room's latest number.
    if (raiseLatestSeq)
        notify(channels::rooms, roomId);
    RoomRowsTouched touched{roomId};
    (outcome.inserted ? touched.added : touched.changed).insert(message.messageId.valueOr(QString()));
    Q_EMIT rowsTouched(touched);
    announceCommitted(message);
    co_return outcome.written;
}

// Emits the message from the companion's fields, not from the stored row. Missing fields become
// defaults, such as number 0 and kind Text, so callers must fill in what listeners need. Nothing
// is emitted for other states or once the announcements are closed.
void AppDatabase::announceCommitted(const RoomMessagesCompanion &message)
{
    const MessageSendState state = message.sendState.valueOr(MessageSendState::Committed);
    if (state != MessageSendState::Committed || m_announcementsClosed)
        return;
    Q_EMIT onMessageCommitted(RoomMessage{
        message.roomId.valueOr(QString()), message.messageId.valueOr(QString()), message.roomSeq.valueOr(0),
        message.senderPeerId.valueOr(QString()), message.clientCreatedAt.valueOr(0),
        message.kind.valueOr(MessageKind::Text), message.body.valueOr(QString()), state});
}

QCoro::Task<CommittedBatchResult> AppDatabase::applyCommittedMessages(QString roomId,
                                                                     QList<CommittedMessageWrite> writes,
                                                                     CursorMove move)
{
    QPointer<AppDatabase> self(this);
    auto db = co_await ensureOpen();
    auto job = db->run([roomId, writes, move](SqliteConnection &c) {
        // The batched path compares cursors by epoch and number and reads both without a fallback.
        // A single cursor that lacks one of them sends the whole batch down the write-by-write
        // path.
        const bool positioned = std::all_of(writes.begin(), writes.end(), [](const CommittedMessageWrite &w) {
            return w.cursor.ownerEpoch.present() && w.cursor.lastRoomSeq.present();
        });
        if (!positioned)
            return applyCommittedOneByOne(c, roomId, writes, move);
        // The whole batch in one transaction first; should any write fail, it is all undone and
        // done again write by write, which keeps the ones before the failing one.
        try {
            return c.transaction([&] { return applyCommittedBatch(c, roomId, writes, move); });
        } catch (...) {
        }
        // The error from the batch is dropped because this pass meets it again if it persists, and
        // then reports it. If the third of five writes fails, the batch is undone, writes one and
        // two are stored again, applied is 2 and the error is that of the third.
        return applyCommittedOneByOne(c, roomId, writes, move);
    });
    CommittedBatchOutcome outcome = co_await job;
    // Covers an empty batch as well as one whose first write failed: nothing was stored, so nobody
    // is notified.
    if (!self || outcome.result.applied == 0)
        co_return outcome.result;
    // One notification per channel for the whole batch, in the order a single event gives.
    RoomRowsTouched touched{roomId};
    bool anyWritten = false;
    // Goes only as far as the applied writes; the lists in the outcome have no entries for those
    // after a failure.
    for (int i = 0; i < outcome.result.applied; ++i) {
        const CommittedMessageWrite &write = writes[i];
        // Attachments are noted before the check below, because they were written even where the
        // message row was committed already.
        for (const RoomAttachmentsCompanion &attachment : write.attachments)
            touched.attachments.insert(attachment.attachmentId.valueOr(QString()));
        if (!outcome.written[i])
            continue;
        anyWritten = true;
        (outcome.inserted[i] ? touched.added : touched.changed).insert(write.message.messageId.valueOr(QString()));
    }
    if (outcome.attachments)
        notify(channels::attachments, roomId);
    if (anyWritten)
        notify(channels::messages, roomId);
    // Sent even if no message row changed, because the room's latest number may still have been
    // raised.
    notify(channels::rooms, roomId);
    Q_EMIT rowsTouched(touched);
    for (int i = 0; i < outcome.result.applied; ++i) {
        if (!outcome.written[i])
            continue;
        RoomMessagesCompanion message = writes[i].message;
        message.roomId = roomId;
        announceCommitted(message);
        // A listener may have destroyed the store during the announcement, and the next round
        // would use its members.
        if (!self)
            break;
    }
    co_return outcome.result;
}

QCoro::Task<void> AppDatabase::updateMessageState(QString roomId, QString messageId, MessageSendState state,
                                                  std::optional<qint64> roomSeq)
{
    QPointer<AppDatabase> self(this);
    auto db = co_await ensureOpen();
    // Taken before the job is queued, so the commit time does not include the wait for earlier
    // jobs on the worker.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto job = db->transaction([roomId, messageId, state, roomSeq, now](SqliteConnection &c) {
        // A committed row is final: a late failure or a second commit must not touch it.
        bool alreadyCommitted = false;
        c.query("SELECT send_state FROM room_messages WHERE room_id = ? AND message_id = ?", {roomId, messageId},
                [&](const SqlRow &row) {
                    alreadyCommitted = messageSendStateFromSql(row.text("send_state")) == MessageSendState::Committed;
                });
        if (alreadyCommitted)
            return;
        const bool committed = state == MessageSendState::Committed;
        // Clears the number before the UPDATE below claims it; otherwise an unsent message holding
        // it would trip the unique constraint.
        if (committed && roomSeq)
            freeSeq(c, roomId, messageId, *roomSeq);
        // Columns are added only for the values that were given, and each argument is appended
        // with its placeholder so that the two stay in step.
        std::string sql = "UPDATE room_messages SET send_state = ?";
        std::vector<SqlValue> args{enumName(state)};
        if (roomSeq) {
            sql += ", room_seq = ?";
            args.emplace_back(*roomSeq);
        }
        if (committed) {
            sql += ", committed_at = ?";
            args.emplace_back(now);
        }
        // The same rule as the check above, now part of the statement itself: a committed row does
        // not match.
        sql += " WHERE room_id = ? AND message_id = ? AND send_state != ?";
        args.emplace_back(roomId);
        args.emplace_back(messageId);
        args.emplace_back(enumName(MessageSendState::Committed));
        c.execute(sql, args);
    });
    co_await job;
    if (!self)
        co_return;
    // Sent whether or not a row was changed, so a call on a committed or absent message costs
    // listeners a reload but shows them nothing wrong.
    notify(channels::messages, roomId);
    RoomRowsTouched touched{roomId};
    touched.changed.insert(messageId);
    Q_EMIT rowsTouched(touched);
}

QCoro::Task<void> AppDatabase::deleteMessageLocally(QString roomId, QString messageId)
{
    QPointer<AppDatabase> self(this);
    auto db = co_await ensureOpen();
    // Both deletes share a transaction, so no attachment row is left behind without its message.
    // Only rows are deleted here, not the files their paths name.
    auto job = db->transaction([roomId, messageId](SqliteConnection &c) {
        c.execute("DELETE FROM room_attachments WHERE room_id = ? AND message_id = ?", {roomId, messageId});
        c.execute("DELETE FROM room_messages WHERE room_id = ? AND message_id = ?", {roomId, messageId});
    });
    co_await job;
    if (!self)
        co_return;
    notify(channels::messages, roomId);
    notify(channels::attachments, roomId);
    RoomRowsTouched touched{roomId};
    touched.removed.insert(messageId);
    Q_EMIT rowsTouched(touched);
}

QCoro::Task<void> AppDatabase::clearMessagesLocally(QString roomId)
{
    QPointer<AppDatabase> self(this);
    auto db = co_await ensureOpen();
    auto job = db->transaction([roomId](SqliteConnection &c) {
        // The room's latest number never falls below one already used.
        c.execute("UPDATE rooms SET latest_seq = MAX(latest_seq, (SELECT COALESCE(MAX(room_seq), 0) "
                  "FROM room_messages WHERE room_id = ?)), unread_count = 0 WHERE room_id = ?",
                  {roomId, roomId});
        c.execute("DELETE FROM room_attachments WHERE room_id = ?", {roomId});
        c.execute("DELETE FROM room_messages WHERE room_id = ?", {roomId});
    });
    co_await job;
    if (!self)
        co_return;
    notify(channels::rooms, roomId);
    notify(channels::messages, roomId);
    notify(channels::attachments, roomId);
    RoomRowsTouched touched{roomId};
    // The whole room is emptied, so listeners are told to start over instead of getting each
    // removed id.
    touched.reset = true;
    Q_EMIT rowsTouched(touched);
}

QCoro::Task<std::optional<RoomAttachment>> AppDatabase::getAttachment(QString roomId, QString attachmentId)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId, attachmentId](SqliteConnection &c) {
        return firstRow<RoomAttachment>(
            c, "SELECT * FROM room_attachments WHERE room_id = ? AND attachment_id = ? LIMIT 1",
            {roomId, attachmentId});
    });
    co_return co_await job;
}

QCoro::Task<QList<RoomAttachment>> AppDatabase::getAttachmentsForRoom(QString roomId)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId](SqliteConnection &c) { return roomAttachments(c, roomId); });
    co_return co_await job;
}

QCoro::Task<QList<RoomAttachment>> AppDatabase::getAttachmentsForMessage(QString roomId, QString messageId)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId, messageId](SqliteConnection &c) {
        return rows<RoomAttachment>(
            c, "SELECT * FROM room_attachments WHERE room_id = ? AND message_id = ? ORDER BY file_name ASC",
            {roomId, messageId});
    });
    co_return co_await job;
}

// Not a coroutine itself: the SQL and its arguments are built before the call returns, and the
// task handed back is that of writeAndNotify.
QCoro::Task<void> AppDatabase::upsertAttachment(RoomAttachmentsCompanion attachment)
{
    auto s = upsertStatement("room_attachments", attachment.insertMap(), attachment.updateMap(),
                             {"room_id", "attachment_id"});
    const QString roomId = attachment.roomId.valueOr(QString());
    return writeAndNotify(channels::attachments, roomId, std::move(s.sql), std::move(s.args),
                          attachmentTouched(roomId, attachment.attachmentId.valueOr(QString())));
}

QCoro::Task<void> AppDatabase::updateAttachmentState(QString roomId, QString attachmentId,
                                                     AttachmentTransferState state,
                                                     std::optional<QString> localPath,
                                                     std::optional<QString> ownerCachePath)
{
    std::string sql = "UPDATE room_attachments SET transfer_state = ?";
    std::vector<SqlValue> args{enumName(state)};
    // A path that is not given keeps its stored value, so a call that only changes the state does
    // not lose a known file.
    if (ownerCachePath) {
        sql += ", owner_cache_path = ?";
        args.emplace_back(*ownerCachePath);
    }
    if (localPath) {
        sql += ", local_path = ?";
        args.emplace_back(*localPath);
    }
    // The placeholders for the key come last, so their arguments have to be appended after the
    // optional ones.
    sql += " WHERE room_id = ? AND attachment_id = ?";
    args.emplace_back(roomId);
    args.emplace_back(attachmentId);
    return writeAndNotify(channels::attachments, roomId, std::move(sql), std::move(args),
                          attachmentTouched(roomId, attachmentId));
}

QCoro::Task<void> AppDatabase::updateAttachmentSha256(QString roomId, QString attachmentId, QString sha256,
                                                      std::optional<qint64> durationMs)
{
    // Without a duration the second statement is used, which leaves the stored duration as it is
    // instead of clearing it.
    if (durationMs)
        return writeAndNotify(channels::attachments, roomId,
                              "UPDATE room_attachments SET sha256 = ?, duration_ms = ? "
                              "WHERE room_id = ? AND attachment_id = ?",
                              {sha256, *durationMs, roomId, attachmentId}, attachmentTouched(roomId, attachmentId));
    return writeAndNotify(channels::attachments, roomId,
                          "UPDATE room_attachments SET sha256 = ? WHERE room_id = ? AND attachment_id = ?",
                          {sha256, roomId, attachmentId}, attachmentTouched(roomId, attachmentId));
}

QCoro::Task<void> AppDatabase::failStaleUploads()
{
    QPointer<AppDatabase> self(this);
    auto db = co_await ensureOpen();
    auto job = db->transaction([](SqliteConnection &c) {
        const QString uploading = enumName(AttachmentTransferState::Uploading);
        const QString failed = enumName(MessageSendState::Failed);
        // Collected before the next UPDATE, because after it no row is marked as uploading and the
        // messages concerned could no longer be found.
        std::vector<std::pair<QString, QString>> messages;
        c.query("SELECT room_id, message_id FROM room_attachments WHERE transfer_state = ?", {uploading},
                [&](const SqlRow &row) { messages.emplace_back(row.text("room_id"), row.text("message_id")); });
        c.execute("UPDATE room_attachments SET transfer_state = ? WHERE transfer_state = ?",
                  {enumName(AttachmentTransferState::Failed), uploading});
        // A message with two stale attachments is listed twice; the second UPDATE finds it failed
        // already and matches nothing. Committed messages keep their state although their
        // attachment is now marked failed.
        for (const auto &[roomId, messageId] : messages)
            c.execute("UPDATE room_messages SET send_state = ? WHERE room_id = ? AND message_id = ? "
                      "AND send_state NOT IN (?, ?)",
                      {failed, roomId, messageId, enumName(MessageSendState::Committed), failed});
    });
    co_await job;
    if (!self)
        co_return;
    // The attachments may belong to several rooms, so no single room is named, and reset stands in
    // for a list of ids. This is sent even when no upload was stale.
    notify(channels::attachments, QString());
    notify(channels::messages, QString());
    RoomRowsTouched touched;
    touched.reset = true;
    Q_EMIT rowsTouched(touched);
}

} // namespace varnesk
