#pragma once

#include "db/roomenums.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace varnesk {

class SqlRow;

// Rows as the room store hands them out, each read from one result row by fromMap. A NULL in a
// column with a fallback reads as that fallback; an unknown enum text as the enum's fallback.

struct Room
{
    QString roomId;
    QString name;
    QString ownerPeerId;
    qint64 ownerEpoch = 1;
    qint64 createdAt = 0;
    qint64 latestSeq = 0;
    LocalRole localRole = LocalRole::Member;
    std::optional<QString> ownerIp;
    std::optional<qint64> ownerPort;
    std::optional<bool> ownerHttps;
    std::optional<QString> ownerAlias;
    RoomStatus status = RoomStatus::Active;
    qint64 unreadCount = 0;

    static Room fromMap(const SqlRow &row);
    QString toString() const;
};

struct RoomMember
{
    QString roomId;
    QString peerId;
    QString alias;
    MemberRole memberRole = MemberRole::Member;
    qint64 joinedAt = 0;
    MemberStatus memberStatus = MemberStatus::Offline;

    static RoomMember fromMap(const SqlRow &row);
    QString toString() const;
};

struct RoomMessage
{
    QString roomId;
    QString messageId;
    qint64 roomSeq = 0; // positive once the owner numbered it, negative while provisional
    QString senderPeerId;
    qint64 clientCreatedAt = 0;
    MessageKind kind = MessageKind::Text;
    QString body;
    MessageSendState sendState = MessageSendState::Committed;

    static RoomMessage fromMap(const SqlRow &row);
    QString toString() const;
};

struct RoomAttachment
{
    QString roomId;
    QString attachmentId;
    QString messageId;
    QString fileName;
    QString mime;
    qint64 size = 0;
    QString sha256;
    std::optional<QString> ownerCachePath;
    std::optional<QString> localPath;
    AttachmentTransferState transferState = AttachmentTransferState::Pending;
    std::optional<qint64> durationMs;

    static RoomAttachment fromMap(const SqlRow &row);
    QString toString() const;
};

struct RoomCursor
{
    qint64 lastRoomSeq = 0;

    static RoomCursor fromMap(const SqlRow &row);
    QString toString() const;
};

struct RoomWithOwnerStatus
{
    Room room;
    bool ownerOnline = false;
    qint64 memberCount = 0;

    QString toString() const;
};

// The item of AppDatabase::onMemberJoined.
struct RoomMemberEvent
{
    QString roomId;
    QString peerId;
    QString alias;

    bool operator==(const RoomMemberEvent &) const = default;
    QString toString() const;
};

// What the timeline watch loads: the messages in timeline order, the members, the attachments.
struct RoomTimeline
{
    QList<RoomMessage> messages;
    QList<RoomMember> members;
    QList<RoomAttachment> attachments;
};

} // namespace varnesk

Q_DECLARE_METATYPE(varnesk::RoomMessage)
Q_DECLARE_METATYPE(varnesk::RoomMemberEvent)
