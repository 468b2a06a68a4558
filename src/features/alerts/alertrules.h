#pragma once

#include "db/roomrows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnesk {

class Translations;

// What one committed message leads to: an unread count when its room is not the one on
// screen, a desktop notification when the window is in the background and message
// notifications are on. A message this device sent leads to neither.
struct MessageAlertDecision
{
    bool incrementUnread = false;
    bool notify = false;
    bool operator==(const MessageAlertDecision &) const = default;
};

MessageAlertDecision messageAlertDecision(const QString &senderPeerId, const QString &localPeerId,
                                          const QString &roomId, const std::optional<QString> &selectedRoomId,
                                          bool foreground, bool messageNotifications);

// The trimmed alias of the sender's first member row; empty when the room has no such row.
QString alertSenderName(const QList<RoomMember> &members, const QString &senderPeerId);

// The notification title: this device's name in a room it owns, else the owner's alias; the
// room's name when that is blank, "New message" when that is empty too.
QString messageAlertTitle(const Room &room, const QString &localPeerId, const QString &localAlias,
                          const Translations &texts);

// Whether the body needs the message's attachment names (its text is blank).
bool messageAlertNeedsAttachments(const QString &body);

// "Ann: hi" for a text; "Ann: [File] a.png, b.txt …" for files (two names at most); the name
// alone, or "New message" without one, when there is neither. fileNames are in file-name order.
QString messageAlertBody(const QString &senderName, const QString &body, const QStringList &fileNames,
                         const Translations &texts);

// Whether a joined member is news for this device: a device other than this one and the
// owner, in an active room that this device owns.
bool memberJoinAlerts(const RoomMemberEvent &event, const std::optional<Room> &room, const QString &localPeerId);

// The joined device's and the room's names as alerts show them ("Unknown device" when blank).
struct MemberAlertNames
{
    QString device;
    QString room;
    bool operator==(const MemberAlertNames &) const = default;
};
MemberAlertNames memberAlertNames(const RoomMemberEvent &event, const Room &room, const Translations &texts);

// A toast in the foreground, a notification in the background, nothing with notifications off.
enum class MemberAlertKind { none, toast, notification };
MemberAlertKind memberAlertKind(bool foreground, bool messageNotifications);

QString memberJoinedToastText(const MemberAlertNames &names, const Translations &texts);
QString memberJoinedTitle(const Translations &texts);
QString memberJoinedBody(const MemberAlertNames &names, const Translations &texts);

} // namespace varnesk
