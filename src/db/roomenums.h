#pragma once

#include "framework/json.h"
#include "models/group/dto/roomenums.h"
#include "models/group/state/roomdeliverystates.h"

#include <QString>

namespace varnesk {

// The enumerations of the room store, stored as the exact text of their value names. Reading a
// text that names no value gives the enum's fallback.
enum class LocalRole { Owner, Member };
enum class RoomStatus { Active, OwnerOffline, Left, Deleted };
enum class MemberRole { Owner, Member };
enum class MemberStatus { Online, Offline, Removed };
enum class MessageKind { Text, Files, Mixed, System };

template <>
struct EnumNames<LocalRole>
{
    static constexpr std::array<std::string_view, 2> names{"owner", "member"};
};
template <>
struct EnumNames<RoomStatus>
{
    static constexpr std::array<std::string_view, 4> names{"active", "ownerOffline", "left", "deleted"};
};
template <>
struct EnumNames<MemberRole>
{
    static constexpr std::array<std::string_view, 2> names{"owner", "member"};
};
template <>
struct EnumNames<MemberStatus>
{
    static constexpr std::array<std::string_view, 3> names{"online", "offline", "removed"};
};
template <>
struct EnumNames<MessageKind>
{
    static constexpr std::array<std::string_view, 4> names{"text", "files", "mixed", "system"};
};

LocalRole localRoleFromSql(const QString &text);
RoomStatus roomStatusFromSql(const QString &text);
MemberRole memberRoleFromSql(const QString &text);
MemberStatus memberStatusFromSql(const QString &text);
MessageKind messageKindFromSql(const QString &text);
MessageSendState messageSendStateFromSql(const QString &text);
AttachmentTransferState attachmentTransferStateFromSql(const QString &text);

// The wire enums and the store's enums, name for name.
RoomMemberRole toRoomMemberRole(MemberRole role);
MemberRole toMemberRole(RoomMemberRole role);
RoomMessageKind toRoomMessageKind(MessageKind kind);
MessageKind toMessageKind(RoomMessageKind kind);

} // namespace varnesk
