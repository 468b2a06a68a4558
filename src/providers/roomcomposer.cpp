/*
 * Works out which device a text, a set of files or a resend goes to and passes the work to the
 * member service. The choice is a free function over plain lists; the composer feeds it the
 * providers' values of the moment. Removing a member takes a separate path, straight to the owner
 * service.
 */
#include "providers/roomcomposer.h"

#include "core/security/securitycontext.h"
#include "providers/discoveryproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/roomproviders.h"

using namespace Qt::StringLiterals;

namespace varnesk {

// The last known owner comes as a function, so it is looked up just in the branches that need it.
// With nearby devices G and F and a room owned by F, the second device is returned without that
// lookup.
std::optional<Device> chooseRoomOwner(const QList<RoomState> &rooms, const QString &roomId,
                                      const QList<Device> &nearby,
                                      const std::function<std::optional<Device>()> &lastKnownOwner,
                                      bool unlistedGetsLastKnown)
{
    const auto room = std::find_if(rooms.begin(), rooms.end(), [&](const RoomState &r) { return r.roomId == roomId; });
    // Also the case while the rooms list has no value yet, because the composer then passes an
    // empty list.
    if (room == rooms.end())
        return unlistedGetsLastKnown ? lastKnownOwner() : std::nullopt;
    if (room->isOwner)
        return std::nullopt;
    const auto seen = std::find_if(nearby.begin(), nearby.end(), [&](const Device &device) {
        return sameFingerprint(device.fingerprint, room->ownerPeerId);
    });
    if (seen != nearby.end())
        return *seen;
    return lastKnownOwner();
}

RoomComposer::RoomComposer(Ref ref, QString roomId) : m_ref(std::move(ref)), m_roomId(std::move(roomId)) {}

std::optional<Device> RoomComposer::owner(bool unlistedGetsLastKnown) const
{
    const auto members = m_ref.read(groupMemberServiceProvider);
    const AsyncValue<QList<RoomState>> rooms = m_ref.read(roomsProvider);
    const AsyncValue<QList<Device>> nearby = m_ref.read(nearbyDevicesProvider);
    const QString roomId = m_roomId;
    // A list without a value counts as empty: the room is then unlisted, or no nearby device
    // matches and the last known owner is used.
    return chooseRoomOwner(rooms.value().value_or(QList<RoomState>()), roomId,
                           nearby.value().value_or(QList<Device>()),
                           [members, roomId] { return members->ownerForRoom(roomId); }, unlistedGetsLastKnown);
}

QCoro::Task<void> RoomComposer::sendText(QString text)
{
    // Blanks at the ends go, those inside stay: "  a b  " is sent as "a b".
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return;
    // False: a text for an unlisted room is handed on without a device.
    const std::optional<Device> device = owner(false);
    // The local pointer keeps this member service alive until the send is over, even if its
    // provider is rebuilt meanwhile.
    const auto members = m_ref.read(groupMemberServiceProvider);
    co_await members->sendText(m_roomId, trimmed, device);
}

QCoro::Task<void> RoomComposer::sendFiles(QStringList files)
{
    if (files.isEmpty())
        co_return;
    const std::optional<Device> device = owner(true);
    const auto members = m_ref.read(groupMemberServiceProvider);
    co_await members->sendFiles(std::move(files), m_roomId, device);
}

QCoro::Task<void> RoomComposer::resendMessage(QString messageId)
{
    const std::optional<Device> device = owner(true);
    const auto members = m_ref.read(groupMemberServiceProvider);
    co_await members->resendMessage(std::move(messageId), m_roomId, device);
}

// Nothing is watched here, so a composer stays valid when services change; it looks them up
// through its ref.
const ProviderFamily<QString, Provider<std::shared_ptr<RoomComposer>>> roomComposerProvider =
    Provider<std::shared_ptr<RoomComposer>>::family<QString>(
        u"roomComposerProvider"_s, [](Ref ref, QString roomId) { return std::make_shared<RoomComposer>(ref, roomId); });

RoomMemberActions::RoomMemberActions(std::shared_ptr<GroupRoomService> rooms) : m_rooms(std::move(rooms)) {}

QCoro::Task<void> RoomMemberActions::removeMember(QString peerId, QString roomId)
{
    // The copy in the coroutine frame is needed because a new owner service replaces this object,
    // possibly while the removal is still waiting.
    const auto rooms = m_rooms;
    co_await rooms->removeMemberLocal(std::move(peerId), std::move(roomId));
}

const Provider<std::shared_ptr<RoomMemberActions>> roomMemberActionsProvider(
    u"roomMemberActionsProvider"_s,
    [](Ref ref) { return std::make_shared<RoomMemberActions>(ref.watch(groupRoomServiceProvider)); });

} // namespace varnesk
