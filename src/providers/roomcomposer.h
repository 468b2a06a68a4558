#pragma once

#include "framework/provider/provider.h"
#include "models/device.h"
#include "models/group/state/roomstate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace varnesk {

class GroupRoomService;

// The owner device a send of a room goes to: none in a room this device owns; otherwise the
// nearby device carrying the owner's fingerprint, else the owner the member service last knew.
// A room missing from the list gets the last known owner, or none when unlistedGetsLastKnown is
// false (a text).
std::optional<Device> chooseRoomOwner(const QList<RoomState> &rooms, const QString &roomId,
                                      const QList<Device> &nearby,
                                      const std::function<std::optional<Device>()> &lastKnownOwner,
                                      bool unlistedGetsLastKnown);

// What the screens send a room through. Every value is read at the call: the member service of
// the moment, the rooms list and the nearby devices. Failures reach the caller.
class RoomComposer
{
public:
    RoomComposer(Ref ref, QString roomId);

    const QString &roomId() const { return m_roomId; }

    // Trimmed; blank text sends nothing.
    QCoro::Task<void> sendText(QString text);
    // One message with one attachment per file, in order; an empty list sends nothing.
    QCoro::Task<void> sendFiles(QStringList files);
    QCoro::Task<void> resendMessage(QString messageId);

private:
    std::optional<Device> owner(bool unlistedGetsLastKnown) const;

    Ref m_ref;
    QString m_roomId;
};

// The composer of each room, kept for the life of the process.
extern const ProviderFamily<QString, Provider<std::shared_ptr<RoomComposer>>> roomComposerProvider;

// The owner's action on a room's member list.
class RoomMemberActions
{
public:
    explicit RoomMemberActions(std::shared_ptr<GroupRoomService> rooms);

    QCoro::Task<void> removeMember(QString peerId, QString roomId);

private:
    std::shared_ptr<GroupRoomService> m_rooms;
};

// Follows the current owner service.
extern const Provider<std::shared_ptr<RoomMemberActions>> roomMemberActionsProvider;

} // namespace varnesk
