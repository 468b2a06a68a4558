/*
 * Turns partly filled row structs into SQL write statements with bound values. A caller starts
 * from a static insert() with the required fields, sets further fields, then takes insertMap()
 * and, where there is one, updateMap(). insertStatement() and upsertStatement() turn these column
 * lists into statement text and arguments in matching order. Names go into the text quoted, values
 * only as ? parameters. Nothing here runs a statement or keeps state between calls.
 */
#include "db/roomcompanions.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

SqlValue toSql(const QString &v) { return v; }
// Number fallbacks below are spelled qint64(0), not 0: a plain int would be ambiguous between this
// overload and the bool one.
SqlValue toSql(qint64 v) { return v; }
// SQLite has no boolean storage class, so a flag is bound as 1 or 0.
SqlValue toSql(bool v) { return qint64(v ? 1 : 0); }
template <typename E>
    requires std::is_enum_v<E>
SqlValue toSql(E v)
{
    // Binds the value's name, not its number, so the text has to stay one that the reading side
    // knows.
    return enumName(v);
}
// An empty optional binds NULL. With put() this gives three cases for ownerPort: absent leaves the
// column out, present but empty writes NULL, present with 8080 writes 8080.
template <typename T>
SqlValue toSql(const std::optional<T> &v)
{
    return v ? toSql(*v) : SqlValue(nullptr);
}

// Absent fields stay out of the statement, so an update never overwrites a column the caller
// did not mean to touch.
template <typename T>
void put(ColumnValues &map, std::string_view column, const Value<T> &field)
{
    if (field.present())
        map.emplace_back(column, toSql(field.value()));
}

// Every column of a new row: the field, or the value a new row starts with.
template <typename T, typename D>
void putOr(ColumnValues &map, std::string_view column, const Value<T> &field, const D &fallback)
{
    // The fallback stands in only for an absent field; a present field holding an empty optional
    // still binds NULL.
    map.emplace_back(column, field.present() ? toSql(field.value()) : toSql(fallback));
}

// Wraps an identifier in double quotes. The name is copied as it is, so it must not contain a
// double quote itself.
void quoted(std::string &out, std::string_view name)
{
    out += '"';
    out += name;
    out += '"';
}

} // namespace

// Sets just the four fields that have no fallback in insertMap() and are not optional; the rest
// stay absent until the caller assigns them.
RoomsCompanion RoomsCompanion::insert(QString roomId, QString ownerPeerId, qint64 createdAt, LocalRole localRole)
{
    RoomsCompanion c;
    c.roomId = std::move(roomId);
    c.ownerPeerId = std::move(ownerPeerId);
    c.createdAt = createdAt;
    c.localRole = localRole;
    return c;
}

// Absent owner address fields are left out, so the table's own column defaults apply to them.
ColumnValues RoomsCompanion::insertMap() const
{
    ColumnValues m;
    put(m, "room_id", roomId);
    putOr(m, "name", name, QString());
    put(m, "owner_peer_id", ownerPeerId);
    // Epochs start at 1, the same value Room::fromMap falls back to; sequence numbers start at 0.
    putOr(m, "owner_epoch", ownerEpoch, qint64(1));
    put(m, "created_at", createdAt);
    putOr(m, "latest_seq", latestSeq, qint64(0));
    put(m, "local_role", localRole);
    put(m, "owner_ip", ownerIp);
    put(m, "owner_port", ownerPort);
    put(m, "owner_https", ownerHttps);
    put(m, "owner_alias", ownerAlias);
    putOr(m, "status", status, RoomStatus::Active);
    m.emplace_back("unread_count", qint64(0));
    return m;
}

// Leaves out room_id, which tells the row apart. Each column named here must also be in
// insertMap(), because the upsert takes the new value from the inserted row.
ColumnValues RoomsCompanion::updateMap() const
{
    ColumnValues m;
    put(m, "name", name);
    put(m, "owner_peer_id", ownerPeerId);
    put(m, "owner_epoch", ownerEpoch);
    put(m, "created_at", createdAt);
    put(m, "latest_seq", latestSeq);
    put(m, "local_role", localRole);
    put(m, "owner_ip", ownerIp);
    put(m, "owner_port", ownerPort);
    put(m, "owner_https", ownerHttps);
    put(m, "owner_alias", ownerAlias);
    put(m, "status", status);
    // A room is written again when it is joined again; a count left from the earlier
    // membership means nothing in the new one.
    m.emplace_back("unread_count", qint64(0));
    return m;
}

RoomMembersCompanion RoomMembersCompanion::insert(QString roomId, QString peerId, MemberRole memberRole,
                                                  qint64 joinedAt)
{
    RoomMembersCompanion c;
    c.roomId = std::move(roomId);
    c.peerId = std::move(peerId);
    c.memberRole = memberRole;
    c.joinedAt = joinedAt;
    return c;
}

// The companion has no field for last_seen_at, so a new member row starts it at 0.
ColumnValues RoomMembersCompanion::insertMap() const
{
    ColumnValues m;
    put(m, "room_id", roomId);
    put(m, "peer_id", peerId);
    putOr(m, "alias", alias, QString());
    put(m, "member_role", memberRole);
    put(m, "joined_at", joinedAt);
    m.emplace_back("last_seen_at", qint64(0));
    putOr(m, "member_status", memberStatus, MemberStatus::Offline);
    return m;
}

// Does not name last_seen_at, so writing an existing member again keeps the stored value. An
// absent alias likewise keeps the old alias instead of blanking it.
ColumnValues RoomMembersCompanion::updateMap() const
{
    ColumnValues m;
    put(m, "alias", alias);
    put(m, "member_role", memberRole);
    put(m, "joined_at", joinedAt);
    put(m, "member_status", memberStatus);
    return m;
}

RoomMessagesCompanion RoomMessagesCompanion::insert(QString roomId, QString messageId, qint64 roomSeq,
                                                    QString senderPeerId, qint64 clientCreatedAt)
{
    RoomMessagesCompanion c;
    c.roomId = std::move(roomId);
    c.messageId = std::move(messageId);
    c.roomSeq = roomSeq;
    c.senderPeerId = std::move(senderPeerId);
    c.clientCreatedAt = clientCreatedAt;
    return c;
}

// With only the fields from insert() set, the row becomes a committed text message with an empty
// body, and committed_at is left out.
ColumnValues RoomMessagesCompanion::insertMap() const
{
    ColumnValues m;
    put(m, "room_id", roomId);
    put(m, "message_id", messageId);
    put(m, "room_seq", roomSeq);
    put(m, "sender_peer_id", senderPeerId);
    put(m, "client_created_at", clientCreatedAt);
    putOr(m, "kind", kind, MessageKind::Text);
    putOr(m, "body", body, QString());
    putOr(m, "send_state", sendState, MessageSendState::Committed);
    put(m, "committed_at", committedAt);
    return m;
}

RoomAttachmentsCompanion RoomAttachmentsCompanion::insert(QString roomId, QString attachmentId,
                                                          QString messageId, QString fileName,
                                                          qint64 size, QString sha256)
{
    RoomAttachmentsCompanion c;
    c.roomId = std::move(roomId);
    c.attachmentId = std::move(attachmentId);
    c.messageId = std::move(messageId);
    c.fileName = std::move(fileName);
    c.size = size;
    c.sha256 = std::move(sha256);
    return c;
}

ColumnValues RoomAttachmentsCompanion::insertMap() const
{
    ColumnValues m;
    put(m, "room_id", roomId);
    put(m, "attachment_id", attachmentId);
    put(m, "message_id", messageId);
    put(m, "file_name", fileName);
    // The same generic type RoomAttachment::fromMap uses when the column is NULL.
    putOr(m, "mime", mime, u"application/octet-stream"_s);
    put(m, "size", size);
    put(m, "sha256", sha256);
    put(m, "owner_cache_path", ownerCachePath);
    put(m, "local_path", localPath);
    putOr(m, "transfer_state", transferState, AttachmentTransferState::Pending);
    put(m, "duration_ms", durationMs);
    return m;
}

// Leaves out room_id and attachment_id, which identify the row. A present but empty localPath
// clears the stored path, while an absent one keeps it.
ColumnValues RoomAttachmentsCompanion::updateMap() const
{
    ColumnValues m;
    put(m, "message_id", messageId);
    put(m, "file_name", fileName);
    put(m, "mime", mime);
    put(m, "size", size);
    put(m, "sha256", sha256);
    put(m, "owner_cache_path", ownerCachePath);
    put(m, "local_path", localPath);
    put(m, "transfer_state", transferState);
    put(m, "duration_ms", durationMs);
    return m;
}

RoomCursorsCompanion RoomCursorsCompanion::insert(QString roomId, QString ownerPeerId)
{
    RoomCursorsCompanion c;
    c.roomId = std::move(roomId);
    c.ownerPeerId = std::move(ownerPeerId);
    return c;
}

// Gives all five columns at fixed positions whatever fields are set.
ColumnValues RoomCursorsCompanion::insertMap() const
{
    ColumnValues m;
    // The two ids bind NULL when absent instead of dropping out as put() would do, which would
    // shift the later columns.
    m.emplace_back("room_id", roomId.present() ? SqlValue(roomId.value()) : SqlValue(nullptr));
    m.emplace_back("owner_peer_id", ownerPeerId.present() ? SqlValue(ownerPeerId.value()) : SqlValue(nullptr));
    putOr(m, "owner_epoch", ownerEpoch, qint64(1));
    putOr(m, "last_room_seq", lastRoomSeq, qint64(0));
    putOr(m, "last_event_id", lastEventId, std::optional<QString>());
    return m;
}

// For columns a and b of table t this gives INSERT INTO "t" ("a", "b") VALUES (?, ?) with two
// arguments. The list needs at least one column, as SQLite accepts no empty one.
UpsertStatement insertStatement(std::string_view table, const ColumnValues &insert)
{
    UpsertStatement s;
    s.sql = "INSERT INTO ";
    quoted(s.sql, table);
    s.sql += " (";
    for (std::size_t i = 0; i < insert.size(); ++i) {
        if (i)
            s.sql += ", ";
        quoted(s.sql, insert[i].first);
    }
    s.sql += ") VALUES (";
    for (std::size_t i = 0; i < insert.size(); ++i)
        s.sql += i ? ", ?" : "?";
    // The trailing space lets upsertStatement() append its conflict clause directly.
    s.sql += ") ";
    s.args.reserve(insert.size());
    // Same order as the placeholders, which are bound by position.
    for (const auto &[column, value] : insert)
        s.args.push_back(value);
    return s;
}

// Only the column names of update are used; its values are never bound. A column whose update
// value differs from its insert value would therefore get the insert value. conflictColumns must
// not be empty and must match a unique key of the table.
UpsertStatement upsertStatement(std::string_view table, const ColumnValues &insert,
                                const ColumnValues &update,
                                std::initializer_list<std::string_view> conflictColumns)
{
    UpsertStatement s = insertStatement(table, insert);
    s.sql += "ON CONFLICT (";
    bool first = true;
    for (const auto column : conflictColumns) {
        if (!first)
            s.sql += ", ";
        first = false;
        quoted(s.sql, column);
    }
    s.sql += ") ";
    // An empty update list makes a repeated write keep the stored row untouched; SET with no
    // columns would be a syntax error.
    if (update.empty()) {
        s.sql += "DO NOTHING";
    } else {
        s.sql += "DO UPDATE SET ";
        for (std::size_t i = 0; i < update.size(); ++i) {
            if (i)
                s.sql += ", ";
            quoted(s.sql, update[i].first);
            // excluded is SQLite's name for the row the INSERT tried to add, so no second set of
            // parameters is needed.
            s.sql += " = excluded.";
            quoted(s.sql, update[i].first);
        }
    }
    return s;
}

} // namespace varnesk
