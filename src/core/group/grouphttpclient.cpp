/*
 * Carries out the member side's HTTP calls to a room's owner. A call builds its URL, takes the
 * HTTP client kept for the owner's fingerprint, sends with its own time limit and then maps the
 * status: an accepted one is decoded into a record, another becomes a GroupHttpException with the
 * owner's text. JSON that does not parse or has the wrong outer shape is raised as
 * FormatException. Event histories take a path of their own, where a streaming reader hands over
 * one element at a time. The clients are shared between calls and stay in a map until close()
 * empties it.
 */
#include "core/group/grouphttpclient.h"

#include "core/group/groupapiroute.h"
#include "core/group/jsonarrayreader.h"
#include "framework/logger.h"
#include "framework/text.h"

#include <QFile>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace varnesk {

namespace {

const Logger &log()
{
    static const Logger logger("GroupHttpClient");
    return logger;
}

constexpr qint64 kUploadChunk = 64 * 1024;

QUrl urlFor(const Device &owner, const QString &path, std::optional<QueryParameters> query = std::nullopt)
{
    // Checked before the URL is built, as an owner without an address would give one with no host;
    // the caller gets a StateError that names the owner instead of a connection failure.
    if (!owner.ip || owner.ip->isEmpty())
        throw StateError(u"Owner "_s + owner.alias + u" has no IP address"_s);
    return QUrl(GroupApiRoute::url(owner.https, *owner.ip, path, owner.port, query), QUrl::StrictMode);
}

// One limit serves both for opening the connection and for the head of the answer. No limit for
// reading the body is set here.
HttpOptions limits(std::chrono::milliseconds limit, bool bulk = false)
{
    HttpOptions options;
    options.openTimeout = limit;
    options.headTimeout = limit;
    options.bulk = bulk;
    return options;
}

HttpBody jsonBody(const Json &json)
{
    HttpBody body = HttpBody::json(serializeJson(json));
    body.contentType = "application/json; charset=utf-8";
    return body;
}

Json parseJson(const QString &text)
{
    // The JSON library's own exceptions stop here, so callers meet one error type for malformed
    // text.
    try {
        return Json::parse(text.toStdString());
    } catch (const Json::exception &error) {
        throw FormatException(QString::fromUtf8(error.what()));
    }
}

Json parseJson(const QByteArray &utf8)
{
    // Parses the bytes directly, without the detour through QString and std::string; decodeEvent
    // uses this overload for each history element.
    try {
        return Json::parse(utf8.begin(), utf8.end());
    } catch (const Json::exception &error) {
        throw FormatException(QString::fromUtf8(error.what()));
    }
}

Json decodeObject(const QString &text)
{
    Json json = parseJson(text);
    if (!json.is_object())
        throw FormatException(u"The owner's answer is not a JSON object"_s);
    return json;
}

template<typename T>
QList<T> decodeList(const QString &text)
{
    const Json json = parseJson(text);
    if (!json.is_array())
        throw FormatException(u"The owner's answer is not a JSON array"_s);
    QList<T> list;
    // One element that is not an object fails the whole list; a partial list is not returned.
    for (const Json &element : json) {
        if (!element.is_object())
            throw FormatException(u"An element of the owner's answer is not a JSON object"_s);
        list.append(T::fromJson(element));
    }
    return list;
}

// Finds the text to report for a refused call. {"message":"full"} gives full, and an object whose
// message is missing or null gives nothing. A message of another type, JSON that is not an object
// and text that is not JSON all give the body as it came, unless it is empty.
std::optional<QString> parseMessage(const QString &body)
{
    try {
        const Json json = Json::parse(body.toStdString());
        if (json.is_object()) {
            const Json *message = jsonFind(json, "message");
            if (!message || message->is_null())
                return std::nullopt;
            if (message->is_string())
                return jsonText(*message);
        }
    } catch (const Json::exception &) {
    }
    if (body.isEmpty())
        return std::nullopt;
    return body;
}

QString bodyText(const HttpResponse &response)
{
    return requireUtf8(response.body, u"The owner's answer");
}

GroupHttpException rejected(const HttpResponse &response)
{
    // Needs the body in full, so the streaming calls first collect theirs into an HttpResponse.
    return GroupHttpException(response.status, parseMessage(bodyText(response)));
}

// 200: the body text, 204: none, any other status: GroupHttpException.
QCoro::Task<std::optional<QString>> postJsonOptional(TrelvoHttpClient &client, QUrl url, Json json,
                                                     std::chrono::milliseconds limit)
{
    // The client is only a reference here: the calling coroutine has to hold its shared_ptr until
    // this task has ended.
    auto sending = client.send("POST", url, jsonBody(json), limits(limit));
    const HttpResponse response = co_await std::move(sending);
    if (response.status == 200)
        co_return bodyText(response);
    if (response.status == 204)
        co_return std::nullopt;
    throw rejected(response);
}

QCoro::Task<QString> postJson(TrelvoHttpClient &client, QUrl url, Json json, std::chrono::milliseconds limit)
{
    auto posting = postJsonOptional(client, std::move(url), std::move(json), limit);
    const std::optional<QString> body = co_await std::move(posting);
    // A 204 is no use to callers that need a body. It is reported as status 0, which tells it
    // apart from a status the owner refused with.
    if (!body)
        throw GroupHttpException(0, u"Unexpected empty response"_s);
    co_return *body;
}

template<typename T>
QCoro::Task<QList<T>> getList(TrelvoHttpClient &client, QUrl url)
{
    auto getting = client.get(url, limits(10s));
    const HttpResponse response = co_await std::move(getting);
    // A 204 is not read as an empty list: any status but 200 throws.
    if (response.status != 200)
        throw rejected(response);
    co_return decodeList<T>(bodyText(response));
}

} // namespace

RoomEventDto decodeEvent(const QByteArray &text)
{
    return RoomEventDto::fromJson(parseJson(text));
}

HistoryEvent decodeHistoryEvent(RoomEventDto event)
{
    HistoryEvent decoded;
    if (event.type == RoomEventType::messageCreated) {
        // A bad payload does not throw from here. The exception is stored with the event, so a
        // history can still apply the messages before it and raise the error in its place.
        try {
            decoded.message = RoomMessageDto::fromJson(event.payload);
        } catch (...) {
            decoded.unreadable = std::current_exception();
        }
        // Dropped whether or not it decoded, as the JSON tree would otherwise stay in memory for
        // as long as the history does.
        event.payload = Json();
    }
    decoded.event = std::move(event);
    return decoded;
}

namespace {

// The ids that repeat from event to event (the room's, its owner's, a sender's) share the
// storage of the last one seen, so a long history holds each of them about once.
class RepeatedTexts
{
public:
    void share(HistoryEvent &event)
    {
        share(m_roomId, event.event.roomId);
        share(m_ownerPeerId, event.event.ownerPeerId);
        if (event.message) {
            // The same slot as for the event's own room id, so when the two are equal both use one
            // buffer.
            share(m_roomId, event.message->roomId);
            share(m_senderPeerId, event.message->senderPeerId);
        }
    }

private:
    static void share(QString &kept, QString &text)
    {
        // QString shares its buffer on assignment, so taking the equal kept text frees the fresh
        // copy. For ids A, A, B, A the second A shares the first one's buffer, B takes the slot,
        // and the last A is kept with storage of its own.
        if (text == kept)
            text = kept;
        else
            kept = text;
    }

    QString m_roomId;
    QString m_ownerPeerId;
    QString m_senderPeerId;
};

// Gathers a body until its source gives no further chunk; used for refused streaming calls, whose
// text goes into the exception.
QCoro::Task<QByteArray> readAll(ChunkSource body)
{
    QByteArray all;
    while (auto chunk = co_await body())
        all += *chunk;
    co_return all;
}

// The file read chunk by chunk, never past the length declared for it.
ChunkSource fileSource(std::shared_ptr<QFile> file, qint64 length, std::function<void(qint64)> onProgress)
{
    // Each call of the source is a new coroutine, so the count lives outside it, and copies of the
    // source continue one count.
    auto sent = std::make_shared<qint64>(0);
    // The captures live in the lambda object and not in the coroutine's frame, so the source must
    // stay alive until the task it returned has ended.
    return [file, length, onProgress, sent]() -> QCoro::Task<std::optional<QByteArray>> {
        if (*sent >= length)
            co_return std::nullopt;
        // A length of 150000 is read as 65536, 65536 and 18928 bytes; what is appended to the file
        // after its size was taken is not sent.
        const QByteArray chunk = file->read(qMin(kUploadChunk, length - *sent));
        // The declared length has not been reached, so an empty read means that the file shrank or
        // could not be read. Ending quietly would send fewer bytes than were announced.
        if (chunk.isEmpty())
            throw VarneskException(u"Could not read "_s + file->fileName() + u": "_s + file->errorString());
        *sent += chunk.size();
        if (onProgress)
            onProgress(*sent);
        co_return chunk;
    };
}

} // namespace

// The base class is initialised before the members, so its text is built from message before
// message is moved away.
GroupHttpException::GroupHttpException(int statusCode, std::optional<QString> message)
    : VarneskException(u"GroupHttpException ["_s + QString::number(statusCode) + u"]: "_s
                       + message.value_or(u"No message"_s))
    , m_statusCode(statusCode)
    , m_ownerMessage(std::move(message))
{
}

QString GroupHttpException::toString() const
{
    return message();
}

GroupHttpClient::GroupHttpClient(std::optional<StoredSecurityContext> identity)
    : m_identity(std::move(identity))
{
}

GroupHttpClient::~GroupHttpClient() = default;

std::shared_ptr<TrelvoHttpClient> GroupHttpClient::clientFor(const Device &owner)
{
    // Upper case makes one key of a fingerprint written in different cases: ab12 and AB12 share a
    // client.
    const QString fingerprint = owner.fingerprint.toUpper();
    // A new owner gets an empty slot. If creating the client throws, the slot stays empty and the
    // next call tries again.
    auto &slot = m_clients[fingerprint];
    if (!slot) {
        // This client serves one owner only, so every connection it opens is pinned to it; an
        // owner without a fingerprint matches no certificate.
        slot = createTrelvoHttpClient(m_identity, [fingerprint](const QString &, int) -> std::optional<QString> {
            return fingerprint;
        });
    }
    return slot;
}

void GroupHttpClient::close()
{
    // Calls still hold their client; closing it ends their requests now.
    const auto clients = std::exchange(m_clients, {});
    for (const auto &[fingerprint, client] : clients)
        client->close();
}

QCoro::Task<std::optional<CapabilitiesDto>> GroupHttpClient::getCapabilities(Device owner)
{
    // Building the URL is inside the try as well, so an owner without an address ends as an absent
    // result, like one that does not answer.
    try {
        const QUrl url = urlFor(owner, GroupApiRoute::capabilities());
        const auto client = clientFor(owner);
        auto getting = client->get(url, limits(3s));
        const HttpResponse response = co_await std::move(getting);
        if (response.status != 200)
            co_return std::nullopt;
        co_return CapabilitiesDto::fromJson(decodeObject(bodyText(response)));
    } catch (const std::exception &error) {
        log().fine(u"Capabilities probe failed for "_s + logSafe(owner.alias) + u": "_s + logSafe(errorText(error)));
    }
    co_return std::nullopt;
}

QCoro::Task<QList<RoomDto>> GroupHttpClient::getRooms(Device owner)
{
    const QUrl url = urlFor(owner, GroupApiRoute::rooms());
    // Keeps the client alive while getList works with a bare reference to it, even when close()
    // empties the map meanwhile.
    const auto client = clientFor(owner);
    co_return co_await getList<RoomDto>(*client, url);
}

QCoro::Task<RoomDto> GroupHttpClient::getDefaultRoom(Device owner)
{
    const QUrl url = urlFor(owner, GroupApiRoute::defaultRoom());
    const auto client = clientFor(owner);
    auto posting = postJsonOptional(*client, url, Json::object(), 10s);
    const std::optional<QString> body = co_await std::move(posting);
    // The optional form of the post is used so that a 204 can be given this text of its own, again
    // with status 0.
    if (!body)
        throw GroupHttpException(0, u"Owner returned no default room"_s);
    co_return RoomDto::fromJson(decodeObject(*body));
}

QCoro::Task<JoinRoomResponseDto> GroupHttpClient::joinRoom(QString roomId, QString peerId, QString alias,
                                                           Device owner)
{
    const QUrl url = urlFor(owner, GroupApiRoute::join(roomId));
    const JoinRoomDto request{roomId, peerId, alias};
    const auto client = clientFor(owner);
    auto posting = postJson(*client, url, request.toJson(), 95s);
    const QString body = co_await std::move(posting);
    co_return JoinRoomResponseDto::fromJson(decodeObject(body));
}

QCoro::Task<std::optional<RoomEventDto>> GroupHttpClient::postMessage(RoomMessageDto message, Device owner)
{
    const QUrl url = urlFor(owner, GroupApiRoute::messages(message.roomId));
    const auto client = clientFor(owner);
    auto posting = postJsonOptional(*client, url, message.toJson(), 10s);
    const std::optional<QString> body = co_await std::move(posting);
    if (!body)
        co_return std::nullopt;
    co_return RoomEventDto::fromJson(decodeObject(*body));
}

QCoro::Task<void> GroupHttpClient::readEventAnswer(QString roomId, qint64 since, Device owner,
                                                  std::function<void(QByteArray)> onElement)
{
    const QUrl url = urlFor(owner, GroupApiRoute::events(roomId), QueryParameters{{u"since"_s, QString::number(since)}});
    const auto client = clientFor(owner);
    auto opening = client->stream("GET", url, HttpBody{}, limits(10s));
    HttpStreamedResponse response = co_await std::move(opening);
    if (response.status != 200) {
        // A refused call is not answered with an event array, so its body is collected whole and
        // thrown before the array reader is set up.
        HttpResponse whole;
        whole.status = response.status;
        auto reading = readAll(std::move(response.body));
        whole.body = co_await std::move(reading);
        throw rejected(whole);
    }
    // Elements reach onElement before the end of the answer is known to be sound, so the callers
    // collect them in a local list and return it only after this coroutine has succeeded.
    JsonArrayReader reader(std::move(onElement));
    while (std::optional<QByteArray> chunk = co_await response.body())
        reader.feed(*chunk);
    // Has to follow the last chunk: only then can a complete array be told from one cut short.
    reader.finish();
}

QCoro::Task<QList<QByteArray>> GroupHttpClient::getEventTexts(QString roomId, qint64 since, Device owner)
{
    QList<QByteArray> events;
    // The callback refers to a local of this coroutine, which outlives it because the reading is
    // awaited below.
    auto reading = readEventAnswer(std::move(roomId), since, std::move(owner), [&events](QByteArray element) {
        // The record is thrown away; the call is made for the exception that an unfit element
        // raises.
        decodeEvent(element);
        events.append(std::move(element));
    });
    co_await std::move(reading);
    co_return events;
}

QCoro::Task<QList<HistoryEvent>> GroupHttpClient::getHistoryEvents(QString roomId, qint64 since, Device owner)
{
    QList<HistoryEvent> events;
    RepeatedTexts repeated;
    auto reading = readEventAnswer(std::move(roomId), since, std::move(owner), [&events, &repeated](QByteArray element) {
        // Two steps with different results: a broken event throws and fails the call, while a
        // broken message payload stays in the list as unreadable.
        HistoryEvent event = decodeHistoryEvent(decodeEvent(element));
        repeated.share(event);
        events.append(std::move(event));
    });
    co_await std::move(reading);
    co_return events;
}

QCoro::Task<QList<RoomEventDto>> GroupHttpClient::getEvents(QString roomId, qint64 since, Device owner)
{
    QList<RoomEventDto> events;
    auto reading = readEventAnswer(std::move(roomId), since, std::move(owner),
                                   [&events](QByteArray element) { events.append(decodeEvent(element)); });
    co_await std::move(reading);
    co_return events;
}

QCoro::Task<QList<RoomMemberDto>> GroupHttpClient::getMembers(QString peerId, QString roomId, Device owner)
{
    const QUrl url = urlFor(owner, GroupApiRoute::members(roomId), QueryParameters{{u"peerId"_s, peerId}});
    const auto client = clientFor(owner);
    co_return co_await getList<RoomMemberDto>(*client, url);
}

QCoro::Task<PrepareRoomAttachmentsResponseDto> GroupHttpClient::prepareAttachments(PrepareRoomAttachmentsDto request,
                                                                                  Device owner)
{
    const QUrl url = urlFor(owner, GroupApiRoute::prepareAttachments(request.roomId));
    const auto client = clientFor(owner);
    auto posting = postJson(*client, url, request.toJson(), 15s);
    const QString body = co_await std::move(posting);
    co_return PrepareRoomAttachmentsResponseDto::fromJson(decodeObject(body));
}

QCoro::Task<std::optional<RoomEventDto>> GroupHttpClient::uploadAttachment(QString attachmentId, QString filePath,
                                                                          std::function<void(qint64)> onProgress,
                                                                          QString roomId, Device owner,
                                                                          QString token)
{
    const QUrl url = urlFor(owner, GroupApiRoute::uploadAttachment(roomId),
                            QueryParameters{{u"attachmentId"_s, attachmentId}, {u"token"_s, token}});
    // Shared with the chunk source, so the file stays open for as long as the request may read
    // from it.
    auto file = std::make_shared<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly))
        throw VarneskException(u"Could not open "_s + filePath + u": "_s + file->errorString());
    // Read once: the same number is declared to the owner and ends the source, so the two cannot
    // differ.
    const qint64 length = file->size();
    const HttpBody body = HttpBody::fromSource(fileSource(file, length, std::move(onProgress)), length);
    const auto client = clientFor(owner);
    auto sending = client->send("POST", url, body, limits(600s, true));
    const HttpResponse response = co_await std::move(sending);
    if (response.status == 204)
        co_return std::nullopt;
    if (response.status != 200)
        throw rejected(response);
    co_return RoomEventDto::fromJson(decodeObject(bodyText(response)));
}

QCoro::Task<HttpStreamedResponse> GroupHttpClient::downloadAttachment(QString attachmentId, QString peerId,
                                                                      QString roomId, Device owner)
{
    const QUrl url = urlFor(owner, GroupApiRoute::attachment(roomId, attachmentId),
                            QueryParameters{{u"peerId"_s, peerId}});
    const auto client = clientFor(owner);
    auto opening = client->stream("GET", url, HttpBody{}, limits(600s, true));
    HttpStreamedResponse response = co_await std::move(opening);
    // The body goes out unread, so an error while reading it comes up in the caller's loop and not
    // here.
    if (response.status == 200)
        co_return response;
    HttpResponse whole;
    whole.status = response.status;
    auto reading = readAll(std::move(response.body));
    whole.body = co_await std::move(reading);
    throw rejected(whole);
}

QCoro::Task<void> GroupHttpClient::leaveRoom(QString peerId, QString roomId, Device owner)
{
    try {
        const QUrl url = urlFor(owner, GroupApiRoute::leave(roomId));
        Json json = Json::object();
        json["peerId"] = toJson(peerId);
        const auto client = clientFor(owner);
        auto posting = postJson(*client, url, json, 5s);
        co_await std::move(posting);
    } catch (const std::exception &error) {
        log().warning(u"Leave room "_s + logSafe(roomId) + u" failed"_s, error);
    }
}

QCoro::Task<void> GroupHttpClient::updateMemberProfile(QString alias, QString peerId, QString roomId, Device owner)
{
    const QUrl url = urlFor(owner, GroupApiRoute::memberProfile(roomId));
    Json json = Json::object();
    json["peerId"] = toJson(peerId);
    json["alias"] = toJson(alias);
    const auto client = clientFor(owner);
    auto sending = client->send("PUT", url, jsonBody(json), limits(5s));
    const HttpResponse response = co_await std::move(sending);
    // Either status means the change was taken; the body of a 200 is not decoded.
    if (response.status != 200 && response.status != 204)
        throw rejected(response);
}

} // namespace varnesk
