/*
 * Renders rooms, attachments, messages and progress keys as readable text. The local text()
 * overloads turn absent values into the word null and booleans into true or false, and a message's
 * text includes that of each of its attachments.
 */
#include "models/group/state/roomstate.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

QString text(const std::optional<QString> &value)
{
    return value.value_or(u"null"_s);
}

QString text(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : u"null"_s;
}

// The exact match for fields such as isOwner; without it a plain bool could convert to more than
// one of the optional overloads.
QString text(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString text(const std::optional<bool> &value)
{
    // Calls the plain bool overload above, so a known false prints as false and only an unknown
    // value as null.
    return value ? text(*value) : u"null"_s;
}

} // namespace

QString RoomState::toString() const
{
    return u"RoomState(roomId: "_s + roomId + u", name: "_s + name + u", ownerPeerId: "_s + ownerPeerId
        + u", isOwner: "_s + text(isOwner) + u", ownerOnline: "_s + text(ownerOnline) + u", unreadCount: "_s
        + QString::number(unreadCount) + u", memberCount: "_s + QString::number(memberCount) + u", ownerIp: "_s
        + text(ownerIp) + u", ownerPort: "_s + text(ownerPort) + u", ownerHttps: "_s + text(ownerHttps)
        + u", ownerAlias: "_s + text(ownerAlias) + u')';
}

QString RoomAttachmentState::toString() const
{
    return u"RoomAttachmentState(attachmentId: "_s + attachmentId + u", fileName: "_s + fileName + u", size: "_s
        + QString::number(size) + u", localPath: "_s + text(localPath) + u", transferState: "_s
        + enumName(transferState) + u", durationMs: "_s + text(durationMs) + u", mime: "_s + mime + u')';
}

QString RoomMessageState::toString() const
{
    // Collected first and joined afterwards, so the comma stands only between attachments; a
    // message without any prints "attachments: []".
    QStringList parts;
    for (const RoomAttachmentState &a : attachments)
        parts.append(a.toString());
    return u"RoomMessageState(messageId: "_s + messageId + u", senderAlias: "_s + senderAlias + u", body: "_s
        + body + u", clientCreatedAt: "_s + QString::number(clientCreatedAt) + u", isMine: "_s + text(isMine)
        + u", sendState: "_s + enumName(sendState) + u", attachments: ["_s + parts.join(u", "_s) + u"])"_s;
}

QString AttachmentProgressKey::toString() const
{
    return u"AttachmentProgressKey(attachmentId: "_s + attachmentId + u", roomId: "_s + roomId + u')';
}

} // namespace varnesk
