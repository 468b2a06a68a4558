#pragma once

#include "db/roomenums.h"
#include "db/sqliteconnection.h"
#include "db/value.h"

#include <string_view>
#include <utility>
#include <vector>

namespace varnesk {

// Column name (from code only) and the value bound for it, in column order.
using ColumnValues = std::vector<std::pair<std::string_view, SqlValue>>;

// Partial rows through which callers write. insertMap() gives the columns of a new row, with
// defaults for absent fields; updateMap() the columns an existing row takes: present fields only.
// A required field left absent leaves its column out, and the database rejects the row.

struct RoomsCompanion
{
    Value<QString> roomId;
    Value<QString> name;
    Value<QString> ownerPeerId;
    Value<qint64> ownerEpoch;
    Value<qint64> createdAt;
    Value<qint64> latestSeq;
    Value<LocalRole> localRole;
    Value<std::optional<QString>> ownerIp;
    Value<std::optional<qint64>> ownerPort;
    Value<std::optional<bool>> ownerHttps;
    Value<std::optional<QString>> ownerAlias;
    Value<RoomStatus> status;

    static RoomsCompanion insert(QString roomId, QString ownerPeerId, qint64 createdAt, LocalRole localRole);
    ColumnValues insertMap() const;
    ColumnValues updateMap() const;
};

struct RoomMembersCompanion
{
    Value<QString> roomId;
    Value<QString> peerId;
    Value<QString> alias;
    Value<MemberRole> memberRole;
    Value<qint64> joinedAt;
    Value<MemberStatus> memberStatus;

    static RoomMembersCompanion insert(QString roomId, QString peerId, MemberRole memberRole, qint64 joinedAt);
    ColumnValues insertMap() const;
    ColumnValues updateMap() const;
};

struct RoomMessagesCompanion
{
    Value<QString> roomId;
    Value<QString> messageId;
    Value<qint64> roomSeq;
    Value<QString> senderPeerId;
    Value<qint64> clientCreatedAt;
    Value<MessageKind> kind;
    Value<QString> body;
    Value<MessageSendState> sendState;
    Value<std::optional<qint64>> committedAt;

    static RoomMessagesCompanion insert(QString roomId, QString messageId, qint64 roomSeq,
                                        QString senderPeerId, qint64 clientCreatedAt);
    ColumnValues insertMap() const;
};

struct RoomAttachmentsCompanion
{
    Value<QString> roomId;
    Value<QString> attachmentId;
    Value<QString> messageId;
    Value<QString> fileName;
    Value<QString> mime;
    Value<qint64> size;
    Value<QString> sha256;
    Value<std::optional<QString>> ownerCachePath;
    Value<std::optional<QString>> localPath;
    Value<AttachmentTransferState> transferState;
    Value<std::optional<qint64>> durationMs;

    static RoomAttachmentsCompanion insert(QString roomId, QString attachmentId, QString messageId,
                                           QString fileName, qint64 size, QString sha256);
    ColumnValues insertMap() const;
    ColumnValues updateMap() const;
};

struct RoomCursorsCompanion
{
    Value<QString> roomId;
    Value<QString> ownerPeerId;
    Value<qint64> ownerEpoch;
    Value<qint64> lastRoomSeq;
    Value<std::optional<QString>> lastEventId;

    static RoomCursorsCompanion insert(QString roomId, QString ownerPeerId);
    // room_id, owner_peer_id, owner_epoch, last_room_seq, last_event_id
    ColumnValues insertMap() const;
};

// The one upsert statement for a companion write: INSERT ... ON CONFLICT (...) DO UPDATE SET
// each update column to its inserted value, or DO NOTHING when nothing is to be updated.
struct UpsertStatement
{
    std::string sql;
    std::vector<SqlValue> args;
};
// A plain INSERT of the map's columns.
UpsertStatement insertStatement(std::string_view table, const ColumnValues &insert);
UpsertStatement upsertStatement(std::string_view table, const ColumnValues &insert,
                                const ColumnValues &update,
                                std::initializer_list<std::string_view> conflictColumns);

} // namespace varnesk
