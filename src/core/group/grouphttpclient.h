#pragma once

#include "core/security/trelvohttpclient.h"
#include "framework/errors.h"
#include "models/device.h"
#include "models/group/dto/capabilitiesdto.h"
#include "models/group/dto/joinroomdto.h"
#include "models/group/dto/joinroomresponsedto.h"
#include "models/group/dto/prepareroomattachmentsdto.h"
#include "models/group/dto/prepareroomattachmentsresponsedto.h"
#include "models/group/dto/roomeventdto.h"
#include "models/group/dto/roommessagedto.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace varnesk {

// An owner answered with a status the call does not accept (status 0: it answered 204 where the
// call needs a body). Time-outs, connection and TLS failures and malformed answers are not this.
// The text form is "GroupHttpException [status]: " and the owner's message or "No message".
class GroupHttpException : public VarneskException
{
public:
    GroupHttpException(int statusCode, std::optional<QString> message);
    int statusCode() const { return m_statusCode; }
    // The owner's own message, absent when it gave none.
    const std::optional<QString> &ownerMessage() const { return m_ownerMessage; }
    QString toString() const override;

private:
    int m_statusCode;
    std::optional<QString> m_ownerMessage;
};

// One element of getEventTexts as its record.
RoomEventDto decodeEvent(const QByteArray &text);

// An event of a history answer decoded once: a message event's payload as its record, or why it
// is not one (the event itself is sound); any other event keeps its payload as it came.
struct HistoryEvent
{
    RoomEventDto event; // a message event's payload is left empty
    std::optional<RoomMessageDto> message;
    std::exception_ptr unreadable;
};

// The event with its payload decoded as HistoryEvent holds it.
HistoryEvent decodeHistoryEvent(RoomEventDto event);

// The member side's client of an owner's room API. Every call takes the owner device; over
// HTTPS it presents this device's certificate and accepts only the certificate whose fingerprint
// is the owner device's. Each owner fingerprint has its own HTTP client, so a pooled connection
// never serves another owner. Nothing is retried here.
class GroupHttpClient
{
public:
    explicit GroupHttpClient(std::optional<StoredSecurityContext> identity);
    ~GroupHttpClient();
    GroupHttpClient(const GroupHttpClient &) = delete;
    GroupHttpClient &operator=(const GroupHttpClient &) = delete;

    // Absent on any failure (logged at FINE).
    QCoro::Task<std::optional<CapabilitiesDto>> getCapabilities(Device owner);
    QCoro::Task<QList<RoomDto>> getRooms(Device owner);
    QCoro::Task<RoomDto> getDefaultRoom(Device owner);
    QCoro::Task<JoinRoomResponseDto> joinRoom(QString roomId, QString peerId, QString alias, Device owner);
    // Absent when the owner had committed the message already (204).
    QCoro::Task<std::optional<RoomEventDto>> postMessage(RoomMessageDto message, Device owner);
    QCoro::Task<QList<RoomEventDto>> getEvents(QString roomId, qint64 since, Device owner);
    // getEvents read as the answer arrives: every element is checked as a RoomEventDto and kept
    // as its JSON text (decodeEvent), so a long history costs about its own size in memory. The
    // whole answer has arrived and checked out before anything is given; a body cut short fails.
    QCoro::Task<QList<QByteArray>> getEventTexts(QString roomId, qint64 since, Device owner);
    // getEventTexts with every element kept decoded (decodeHistoryEvent) instead of as its text,
    // in about as much memory: a long history is parsed once.
    QCoro::Task<QList<HistoryEvent>> getHistoryEvents(QString roomId, qint64 since, Device owner);
    QCoro::Task<QList<RoomMemberDto>> getMembers(QString peerId, QString roomId, Device owner);
    QCoro::Task<PrepareRoomAttachmentsResponseDto> prepareAttachments(PrepareRoomAttachmentsDto request,
                                                                      Device owner);
    // Streams the file with its current length declared; onProgress gets the bytes passed to the
    // request so far, once per chunk. Absent on 204, the event on 200.
    QCoro::Task<std::optional<RoomEventDto>> uploadAttachment(QString attachmentId, QString filePath,
                                                              std::function<void(qint64)> onProgress,
                                                              QString roomId, Device owner, QString token);
    // On 200 the answer with its body unread, for the caller to read to its end.
    QCoro::Task<HttpStreamedResponse> downloadAttachment(QString attachmentId, QString peerId, QString roomId,
                                                         Device owner);
    // Never fails: a failure is logged.
    QCoro::Task<void> leaveRoom(QString peerId, QString roomId, Device owner);
    QCoro::Task<void> updateMemberProfile(QString alias, QString peerId, QString roomId, Device owner);

    // Closes every connection, also those in use: calls in progress fail. Later calls start
    // afresh.
    void close();

private:
    std::shared_ptr<TrelvoHttpClient> clientFor(const Device &owner);
    // The events answer, each element's text given to onElement as it completes.
    QCoro::Task<void> readEventAnswer(QString roomId, qint64 since, Device owner,
                                      std::function<void(QByteArray)> onElement);

    std::optional<StoredSecurityContext> m_identity;
    std::map<QString, std::shared_ptr<TrelvoHttpClient>> m_clients;
};

} // namespace varnesk
