/*
 * Decides from plain values whether a committed message or a joined member leads to an alert, and
 * builds the texts that alert shows. No function here reads a store or a setting or keeps state:
 * the caller fetches rows and flags first and passes them in. For a message the decision comes
 * first, then the sender's name, which the body takes as input. For a member, memberJoinAlerts
 * must have accepted the room before the names, the kind and the texts are asked for.
 */
#include "features/alerts/alertrules.h"

#include "gen/texts.h"
#include "i18n/translations.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

QString orUnknownDevice(const QString &text, const Translations &texts)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? texts.text(TextKey::notificationsUnknownDevice) : trimmed;
}

} // namespace

MessageAlertDecision messageAlertDecision(const QString &senderPeerId, const QString &localPeerId,
                                          const QString &roomId, const std::optional<QString> &selectedRoomId,
                                          bool foreground, bool messageNotifications)
{
    if (senderPeerId == localPeerId)
        return {};
    // An unset selection compares unequal to every room id, so with no room open each message of
    // another device counts as unread. The two flags are independent: a message for the selected
    // room while the window is in the background gives {false, true} when notifications are on.
    return {selectedRoomId != roomId, !foreground && messageNotifications};
}

QString alertSenderName(const QList<RoomMember> &members, const QString &senderPeerId)
{
    for (const RoomMember &member : members)
        if (member.peerId == senderPeerId)
            return member.alias.trimmed();
    return QString();
}

QString messageAlertTitle(const Room &room, const QString &localPeerId, const QString &localAlias,
                          const Translations &texts)
{
    // The trim covers both branches, so an alias of spaces falls through to the room's name just
    // as a missing owner alias does.
    const QString owner = (room.ownerPeerId == localPeerId ? localAlias : room.ownerAlias.value_or(QString()))
                              .trimmed();
    const QString title = owner.isEmpty() ? room.name : owner;
    return title.isEmpty() ? texts.text(TextKey::notificationsNewMessage) : title;
}

bool messageAlertNeedsAttachments(const QString &body)
{
    return body.trimmed().isEmpty();
}

QString messageAlertBody(const QString &senderName, const QString &body, const QStringList &fileNames,
                         const Translations &texts)
{
    const QString prefix = senderName.isEmpty() ? QString() : senderName + u": "_s;
    // This is the same blank test as messageAlertNeedsAttachments, so a caller that loads names
    // only when told to has them by the time the code gets past here.
    if (const QString text = body.trimmed(); !text.isEmpty())
        return prefix + text;
    if (fileNames.isEmpty())
        return senderName.isEmpty() ? texts.text(TextKey::notificationsNewMessage) : senderName;
    // mid() takes what is there when the list is shorter than two; three files a, b and c give "a,
    // b …".
    QString summary = fileNames.mid(0, 2).join(u", "_s);
    if (fileNames.size() > 2)
        summary += u" \u2026"_s;
    return prefix + texts::notificationsFileMessage(texts, summary);
}

bool memberJoinAlerts(const RoomMemberEvent &event, const std::optional<Room> &room, const QString &localPeerId)
{
    // The test for a missing room has to come before the lines below, which dereference it.
    if (event.peerId == localPeerId || !room)
        return false;
    if (room->localRole != LocalRole::Owner || room->status != RoomStatus::Active)
        return false;
    return event.peerId != room->ownerPeerId;
}

MemberAlertNames memberAlertNames(const RoomMemberEvent &event, const Room &room, const Translations &texts)
{
    return {orUnknownDevice(event.alias, texts), orUnknownDevice(room.name, texts)};
}

MemberAlertKind memberAlertKind(bool foreground, bool messageNotifications)
{
    if (!messageNotifications)
        return MemberAlertKind::none;
    return foreground ? MemberAlertKind::toast : MemberAlertKind::notification;
}

QString memberJoinedToastText(const MemberAlertNames &names, const Translations &texts)
{
    return texts::desktopShellRoomMembersMemberJoinedToast(texts, names.device, names.room);
}

QString memberJoinedTitle(const Translations &texts)
{
    return texts.text(TextKey::notificationsMemberJoinedTitle);
}

QString memberJoinedBody(const MemberAlertNames &names, const Translations &texts)
{
    return texts::notificationsMemberJoinedBody(texts, names.device, names.room);
}

} // namespace varnesk
