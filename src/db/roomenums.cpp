#include "db/roomenums.h"

namespace varnesk {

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

} // namespace varnesk
