#pragma once

#include "core/group/grouproomservice.h"
#include "db/roomrows.h"
#include "framework/async/keyedlock.h"
#include "framework/http/httprequest.h"
#include "framework/http/router.h"
#include "framework/logger.h"
#include "models/group/dto/roomdto.h"
#include "models/group/dto/roomeventdto.h"

#include <QDateTime>
#include <QUuid>

#include <memory>
#include <optional>

namespace varnesk {

class AppDatabase;

// What the parts of the room service share: its configuration, the rooms' locks, and whether
// the service was disposed. Each part holds it in shared ownership; a part's coroutines keep
// their part, and so this, alive while they run.
struct GroupRoomContext
{
    GroupRoomContext(std::shared_ptr<AppDatabase> db, QString localAlias, QString localPeerId,
                     JoinApproval requestJoinApproval, GroupRoomLimits limits);

    // Gives the room the member test read.
    QCoro::Task<Room> requireMember(QString roomId, QString peerId) const;
    RoomEventDto makeEvent(const Room &room, qint64 seq, RoomEventType type, Json payload) const;

    std::shared_ptr<AppDatabase> db;
    QString localPeerId;
    QString localAlias;
    JoinApproval requestJoinApproval;
    GroupRoomLimits limits;
    // Every change of a room is numbered under that room's first-in-first-out lock.
    KeyedLock roomLocks;
    bool disposed = false;
};

// One answer of a route: a JSON object, a JSON array (written as is), or nothing.
struct GroupRoomReply
{
    int status = 200;
    std::optional<Json> body;
    static GroupRoomReply message(int status, const QString &text);
};

// Helpers shared by the parts of GroupRoomService.
namespace group_room_detail {

const Logger &roomLog();
QString newUuid();
qint64 nowMs();
QString pathParam(const HttpRequest &request, const QString &name);
QString notMemberText();
QString roomNotFoundText(const QString &roomId);
QString notLoadedText(const QString &roomId);
// An event of an owned room; safe on any thread.
RoomEventDto makeRoomEvent(const Room &room, const QString &localPeerId, qint64 seq, RoomEventType type, Json payload);
// Over HTTPS a claimed peer id passes only as the caller's certificate fingerprint (any case);
// otherwise 403 "Peer is not a room member".
void checkCaller(const HttpRequest &request, const QString &claimedPeerId);
// The body as a JSON object; with nullAllowed a JSON null reads as an empty object.
QCoro::Task<Json> readObject(HttpRequest &request, QString typeName, bool nullAllowed = false);
QCoro::Task<void> respond(HttpRequest &request, GroupRoomReply reply);
// {"peerId": …} with "alias" when given: the payload of a member's event.
Json peerPayload(const QString &peerId, const std::optional<QString> &alias = std::nullopt);
RoomDto roomToDto(const Room &room);
bool isActiveOwnedRoom(const Room &room, const QString &localPeerId);

} // namespace group_room_detail

} // namespace varnesk
