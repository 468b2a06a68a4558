/*
 * Converts the room store's enums from their stored text and to and from the wire enums. Reading
 * never fails: text that names no value gives a fixed fallback. The wire conversions keep the
 * number and rely on the compile-time checks that both sides list the same names.
 */
#include "db/roomenums.h"

namespace varnesk {

namespace {

// The store's enums and the wire enums list the same names in the same order.
static_assert(EnumNames<MemberRole>::names == EnumNames<RoomMemberRole>::names);
// A name added, dropped or moved on one side only stops the build here.
static_assert(EnumNames<MessageKind>::names == EnumNames<RoomMessageKind>::names);

// Casts by position: MessageKind::Mixed is 2 and becomes the wire value 2, which the checks above
// tie to the same name.
template<typename To, typename From>
constexpr To byName(From value)
{
    return static_cast<To>(value);
}

} // namespace

// Unknown text reads as Member, so a damaged value never makes this side the owner.
LocalRole localRoleFromSql(const QString &text)
{
    return enumByName<LocalRole>(text).value_or(LocalRole::Member);
}

RoomStatus roomStatusFromSql(const QString &text)
{
    return enumByName<RoomStatus>(text).value_or(RoomStatus::Active);
}

MemberRole memberRoleFromSql(const QString &text)
{
    return enumByName<MemberRole>(text).value_or(MemberRole::Member);
}

MemberStatus memberStatusFromSql(const QString &text)
{
    return enumByName<MemberStatus>(text).value_or(MemberStatus::Offline);
}

MessageKind messageKindFromSql(const QString &text)
{
    return enumByName<MessageKind>(text).value_or(MessageKind::Text);
}

MessageSendState messageSendStateFromSql(const QString &text)
{
    return enumByName<MessageSendState>(text).value_or(MessageSendState::Committed);
}

AttachmentTransferState attachmentTransferStateFromSql(const QString &text)
{
    return enumByName<AttachmentTransferState>(text).value_or(AttachmentTransferState::Pending);
}

RoomMemberRole toRoomMemberRole(MemberRole role)
{
    return byName<RoomMemberRole>(role);
}

MemberRole toMemberRole(RoomMemberRole role)
{
    return byName<MemberRole>(role);
}

RoomMessageKind toRoomMessageKind(MessageKind kind)
{
    return byName<RoomMessageKind>(kind);
}

MessageKind toMessageKind(RoomMessageKind kind)
{
    return byName<MessageKind>(kind);
}

} // namespace varnesk
