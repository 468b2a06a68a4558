#pragma once

#include "db/roomrows.h"
#include "framework/http/httprequest.h"
#include "framework/http/router.h"
#include "framework/logger.h"
#include "models/group/dto/roomdto.h"

#include <QDateTime>
#include <QUuid>

// Helpers shared by the files of GroupRoomService.
namespace varnesk::group_room_detail {

const Logger &roomLog();
QString newUuid();
qint64 nowMs();
QString pathParam(const HttpRequest &request, const QString &name);
QString notMemberText();
// Over HTTPS a claimed peer id passes only as the caller's certificate fingerprint (any case);
// otherwise 403 "Peer is not a room member".
void checkCaller(const HttpRequest &request, const QString &claimedPeerId);
// The body as a JSON object; with nullAllowed a JSON null reads as an empty object.
QCoro::Task<Json> readObject(HttpRequest &request, QString typeName, bool nullAllowed = false);
RoomDto roomToDto(const Room &room);
bool isActiveOwnedRoom(const Room &room, const QString &localPeerId);

} // namespace varnesk::group_room_detail
