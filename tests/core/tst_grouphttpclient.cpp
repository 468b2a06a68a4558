/*
 * Runs GroupHttpClient against FakeOwner, a test server that records requests and gives the
 * answers registered for a method and route. A test registers an answer, makes the call, waits in
 * awaitResult() for the coroutine to end, then checks the value, the exception or the recorded
 * request. outcome() turns success, an empty result and exceptions into text, so one table can
 * cover them together. The TLS tests give the client pair 0 and the owner pair 1, which lets them
 * tell which certificate each side saw. The last test holds answers back to close the client at
 * chosen moments.
 */
#include "core/group/grouphttpclient.h"
#include "core/group/groupapiroute.h"
#include "framework/async/completer.h"
#include "support/awaitresult.h"
#include "support/fakeowner.h"
#include "support/logcapture.h"
#include "support/memberidentity.h"
#include "support/testtls.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

class TestGroupHttpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pinsTheOwnerAndPresentsThisDevice();
    void answers_data();
    void answers();
    void capabilitiesNeverFail();
    void queries();
    void historyEventsAreDecodedOnce();
    void uploadStreamsWithProgress_data();
    void uploadStreamsWithProgress();
    void downloadLeavesTheBodyUnread();
    void leaveNeverFails();
    void closeEndsCallsInProgress_data();
    void closeEndsCallsInProgress();
};

namespace {

const QString room = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;

// Serves both as an element of the room list and as the whole default room answer, so a field that
// decoding a room requires has to be added here for both.
Json roomJson()
{
    return Json{{"roomId", room.toStdString()}, {"name", "R"}, {"ownerPeerId", "P"}, {"ownerEpoch", 1},
                {"createdAt", 5}, {"latestSeq", 0}};
}

// The payload is an empty object, which is enough for an event of this type. Tests that need
// another type overwrite "type" and "payload" on the returned value.
Json eventJson(qint64 seq)
{
    return Json{{"eventId", "e"},   {"roomId", room.toStdString()}, {"ownerPeerId", "P"}, {"ownerEpoch", 1},
                {"roomSeq", seq}, {"type", "roomUpdated"},         {"payload", Json::object()}};
}

// What a call gave: "ok", "none", or the failure's kind and text.
template<typename T>
QString outcome(QCoro::Task<T> task)
{
    try {
        // A void task has no value to bind, so it needs its own branch, and finishing without an
        // exception is the whole result.
        if constexpr (std::is_void_v<T>) {
            awaitResult(std::move(task));
            return u"ok"_s;
        } else {
            auto value = awaitResult(std::move(task));
            // Only types with has_value(), such as std::optional, can report "none". A list or a
            // plain struct gives "ok" even when it is empty.
            if constexpr (requires { value.has_value(); })
                return value ? u"ok"_s : u"none"_s;
            return u"ok"_s;
        }
    } catch (const GroupHttpException &error) {
        // Handlers are tried in order, so the specific types must come before std::exception,
        // which would otherwise take those derived from it. The status and the text are both kept:
        // a 404 without a body reads "http 404 GroupHttpException [404]: No message".
        return u"http "_s + QString::number(error.statusCode()) + u" "_s + error.toString();
    } catch (const FormatException &) {
        // The parser's own text is dropped, so rows don't depend on how a decoding error is
        // worded.
        return u"format"_s;
    } catch (const std::exception &error) {
        return u"other "_s + errorText(error);
    }
}

} // namespace

void TestGroupHttpClient::pinsTheOwnerAndPresentsThisDevice()
{
    FakeOwner owner(1);
    owner.answerJson("GET", ownerroute::rooms, 200, Json::array({roomJson()}));
    // Identity 0 is the client's own certificate. The owner must see exactly that one, which the
    // fingerprint check below compares with pair 0.
    GroupHttpClient client(testIdentity(0));

    const QList<RoomDto> rooms = awaitResult(client.getRooms(ownerDevice(owner)));
    QCOMPARE(rooms.size(), 1);
    QCOMPARE(rooms[0].roomId, room);
    QCOMPARE(owner.requests().size(), 1);
    QCOMPARE(owner.requests()[0].clientFingerprint, std::optional<QString>(testTlsPair(0).fingerprint));

    // A device that names another certificate gets no request byte through.
    owner.clearRequests();
    // Same address and port as before, but the expected fingerprint is that of pair 2 while the
    // owner presents pair 1. The connection has to fail during TLS, before a request is written.
    const Device impostor = ownerDevice(owner, testTlsPair(2).fingerprint);
    QVERIFY_THROWS_EXCEPTION(TlsException, awaitResult(client.getRooms(impostor)));
    // The exception alone would not show when the check happened. An empty request list shows that
    // the owner received no request.
    QVERIFY(owner.requests().isEmpty());
}

void TestGroupHttpClient::answers_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // The status in the exception is 0, not 204: the exchange itself succeeded, and the client
    // raises the error because this call needs a body.
    QTest::newRow("join 204") << u"join"_s << 204 << QByteArray()
                              << u"http 0 GroupHttpException [0]: Unexpected empty response"_s;
    QTest::newRow("default room 204") << u"default"_s << 204 << QByteArray()
                                      << u"http 0 GroupHttpException [0]: Owner returned no default room"_s;
    QTest::newRow("default room 200") << u"default"_s << 200 << serializeJson(roomJson()) << u"ok"_s;
    // Posting accepts 204 as success without an event, so the optional is empty. The same status
    // is an error for join, the default room and prepare.
    QTest::newRow("post 204") << u"post"_s << 204 << QByteArray() << u"none"_s;
    QTest::newRow("post 200 event") << u"post"_s << 200 << serializeJson(eventJson(3)) << u"ok"_s;
    // With 200 a body is expected, so an empty one is a decoding error and is not treated like
    // 204.
    QTest::newRow("post 200 empty body") << u"post"_s << 200 << QByteArray() << u"format"_s;
    // Success is not the whole 2xx range: 201 is refused for a post even though its body is a
    // valid event.
    QTest::newRow("post 201") << u"post"_s << 201 << serializeJson(eventJson(3))
                              << u"http 201 GroupHttpException [201]: No message"_s;
    QTest::newRow("404 message") << u"post"_s << 404 << QByteArray(R"({"message":"Room not found"})")
                                 << u"http 404 GroupHttpException [404]: Room not found"_s;
    QTest::newRow("404 empty") << u"post"_s << 404 << QByteArray()
                               << u"http 404 GroupHttpException [404]: No message"_s;
    QTest::newRow("500 plain text") << u"post"_s << 500 << QByteArray("boom")
                                    << u"http 500 GroupHttpException [500]: boom"_s;
    // An object without "message" gives the fallback text, whereas a "message" that is not a
    // string gives the raw body, as the next row shows.
    QTest::newRow("403 object without message") << u"post"_s << 403 << QByteArray(R"({"x":1})")
                                                << u"http 403 GroupHttpException [403]: No message"_s;
    QTest::newRow("403 numeric message") << u"post"_s << 403 << QByteArray(R"({"message":5})")
                                         << u"http 403 GroupHttpException [403]: {\"message\":5}"_s;
    QTest::newRow("events not an array") << u"events"_s << 200 << QByteArray("{}") << u"format"_s;
    QTest::newRow("events element not an object") << u"events"_s << 200 << QByteArray("[1]") << u"format"_s;
    // The byte 0xff can't occur in UTF-8, so this is well-formed JSON around an invalid string. It
    // must fail as a format error and not be replaced or passed on.
    QTest::newRow("events bad utf-8") << u"events"_s << 200 << QByteArray("[\"\xff\"]") << u"format"_s;
    QTest::newRow("events 200") << u"events"_s << 200 << serializeJson(Json::array({eventJson(1)})) << u"ok"_s;
    QTest::newRow("history not an array") << u"history"_s << 200 << QByteArray("{}") << u"format"_s;
    QTest::newRow("history element not an object") << u"history"_s << 200 << QByteArray("[1]") << u"format"_s;
    // The element is an object, so it passes the check of the row above, and fails only because
    // the other event fields are missing.
    QTest::newRow("history element not an event")
        << u"history"_s << 200 << QByteArray(R"([{"eventId":"e"}])") << u"format"_s;
    QTest::newRow("history bad utf-8") << u"history"_s << 200 << QByteArray("[\"\xff\"]") << u"format"_s;
    QTest::newRow("history 404") << u"history"_s << 404 << QByteArray()
                                 << u"http 404 GroupHttpException [404]: No message"_s;
    QTest::newRow("history 200") << u"history"_s << 200 << serializeJson(Json::array({eventJson(1)})) << u"ok"_s;
    // The profile update returns no value, so the body is not needed: 200 and 204 both count as
    // success, while 409 still throws.
    QTest::newRow("profile 200") << u"profile"_s << 200 << QByteArray("{}") << u"ok"_s;
    QTest::newRow("profile 204") << u"profile"_s << 204 << QByteArray() << u"ok"_s;
    QTest::newRow("profile 409") << u"profile"_s << 409 << QByteArray()
                                 << u"http 409 GroupHttpException [409]: No message"_s;
    QTest::newRow("prepare 204") << u"prepare"_s << 204 << QByteArray()
                                 << u"http 0 GroupHttpException [0]: Unexpected empty response"_s;
}

void TestGroupHttpClient::answers()
{
    QFETCH(QString, call);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    // Owner and client are created anew for each row, so no answer or connection carries over from
    // the row before.
    FakeOwner owner(1);
    GroupHttpClient client(testIdentity(0));
    const Device device = ownerDevice(owner);
    QString result;
    // The name selects both the route to answer and the method to call, and the two must agree. A
    // name that matches no branch leaves the result empty, which fails the comparison because no
    // row expects empty text.
    if (call == u"join") {
        owner.answer("POST", ownerroute::join, status, body);
        result = outcome(client.joinRoom(room, u"me"_s, u"Me"_s, device));
    } else if (call == u"default") {
        owner.answer("POST", ownerroute::defaultRoom, status, body);
        result = outcome(client.getDefaultRoom(device));
    } else if (call == u"post") {
        owner.answer("POST", ownerroute::messages, status, body);
        // Only the ids are set, since the rows test how the answer is handled and not what is
        // sent.
        RoomMessageDto message;
        message.roomId = room;
        message.messageId = u"m"_s;
        result = outcome(client.postMessage(message, device));
    } else if (call == u"events") {
        owner.answer("GET", ownerroute::events, status, body);
        result = outcome(client.getEvents(room, 0, device));
    } else if (call == u"history") {
        owner.answer("GET", ownerroute::events, status, body);
        result = outcome(client.getHistoryEvents(room, 0, device));
    } else if (call == u"profile") {
        owner.answer("PUT", ownerroute::profile, status, body);
        result = outcome(client.updateMemberProfile(u"New"_s, u"me"_s, room, device));
    } else if (call == u"prepare") {
        owner.answer("POST", ownerroute::prepare, status, body);
        PrepareRoomAttachmentsDto request;
        request.roomId = room;
        result = outcome(client.prepareAttachments(request, device));
    }
    QCOMPARE(result, expected);
}

void TestGroupHttpClient::capabilitiesNeverFail()
{
    FakeOwner owner(1);
    GroupHttpClient client(testIdentity(0));
    // No answer is registered for this route yet. The call still has to end in an empty optional,
    // which callers read as "capabilities unknown", and not in an exception.
    QCOMPARE(outcome(client.getCapabilities(ownerDevice(owner))), u"none"_s);
    owner.answerJson("GET", ownerroute::capabilities, 200, Json{{"groupProtocolVersion", 1}, {"supportsRooms", true}});
    // The same client is used after the failed attempt, so an earlier "none" must not be
    // remembered once the owner does answer.
    const auto capabilities = awaitResult(client.getCapabilities(ownerDevice(owner)));
    QVERIFY(capabilities && capabilities->supportsRooms);
    // An impostor certificate is a failure like any other.
    QCOMPARE(outcome(client.getCapabilities(ownerDevice(owner, testTlsPair(2).fingerprint))), u"none"_s);
}

void TestGroupHttpClient::queries()
{
    // This owner speaks plain HTTP, which the missing client fingerprint at the end confirms.
    FakeOwner owner(-1);
    owner.answer("GET", ownerroute::events, 200, "[]");
    owner.answer("GET", ownerroute::members, 200, "[]");
    GroupHttpClient client(testIdentity(0));
    awaitResult(client.getEvents(room, 0, ownerDevice(owner)));
    // The plus sign in the peer id tests the encoding over a real request: sent as it is, it could
    // reach the owner as a space.
    awaitResult(client.getMembers(u"ME+1"_s, room, ownerDevice(owner)));
    const auto requests = owner.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].path, GroupApiRoute::events(room).toLatin1());
    // The value 0 must be sent and not dropped as a default. Comparing the whole list also shows
    // that no other parameter was added.
    QCOMPARE(requests[0].query, (QList<std::pair<QString, QString>>{{u"since"_s, u"0"_s}}));
    QCOMPARE(requests[1].query, (QList<std::pair<QString, QString>>{{u"peerId"_s, u"ME+1"_s}}));
    // Plain HTTP carries no certificate.
    QCOMPARE(requests[0].clientFingerprint, std::nullopt);
}

// A message event comes with its payload as its record; one whose payload is no message is still
// given, with the reason, for the catch-up to stop at; any other event keeps its payload.
void TestGroupHttpClient::historyEventsAreDecodedOnce()
{
    // Builds a message event whose id follows its sequence number, so sequence 1 gives "m1". The
    // kind is a parameter because an unknown one is what makes a payload undecodable here.
    const auto message = [](qint64 seq, const char *kind) {
        Json event = eventJson(seq);
        event["type"] = "messageCreated";
        event["payload"] = Json{{"roomId", room.toStdString()}, {"messageId", "m" + std::to_string(seq)},
                                {"senderPeerId", "S"},           {"clientCreatedAt", 7},
                                {"kind", kind},                  {"text", "hi"},
                                {"attachments", Json::array()}};
        return event;
    };
    // Valid as an event but not a message, so it must come back with neither a record nor an
    // unreadable mark.
    Json other = eventJson(3);
    other["type"] = "memberJoined";
    other["payload"] = Json{{"peerId", "NEW"}, {"alias", "New"}};
    FakeOwner owner(1);
    // The unreadable message sits second on purpose: the two events after it show that one bad
    // payload neither fails the whole list nor cuts it short. Order is kept, so index 0 is
    // sequence 1 and index 3 is sequence 4.
    owner.answerJson("GET", ownerroute::events, 200, Json::array({message(1, "text"), message(2, "nonsense"), other, message(4, "text")}));
    GroupHttpClient client(testIdentity(0));
    const QList<HistoryEvent> events = awaitResult(client.getHistoryEvents(room, 0, ownerDevice(owner)));
    QCOMPARE(events.size(), 4);
    QVERIFY(events[0].message && !events[0].unreadable);
    QCOMPARE(events[0].message->messageId, u"m1"_s);
    QCOMPARE(events[0].message->text, u"hi"_s);
    QCOMPARE(events[0].event.roomSeq, 1);
    // The envelope was still decoded, which is why the sequence number is available to tell where
    // the bad message lies.
    QVERIFY(!events[1].message && events[1].unreadable);
    QCOMPARE(events[1].event.roomSeq, 2);
    QCOMPARE(events[2].event.type, RoomEventType::memberJoined);
    // The payload is compared as a whole, since for a non-message event it is the only place where
    // its details remain.
    QCOMPARE(events[2].event.payload, other["payload"]);
    QVERIFY(!events[2].message && !events[2].unreadable);
    // Ids that repeat are held once, not once per event.
    QVERIFY(events[3].event.roomId.isSharedWith(events[0].event.roomId));
    QVERIFY(events[3].message->senderPeerId.isSharedWith(events[0].message->senderPeerId));
    // isSharedWith() compares the underlying buffer, so equal strings in separate allocations
    // would fail. This line goes further than the two above: the room id inside the payload must
    // share storage with the one in the event around it.
    QVERIFY(events[3].message->roomId.isSharedWith(events[3].event.roomId));
}

void TestGroupHttpClient::uploadStreamsWithProgress_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("status");
    QTest::newRow("empty, 204") << 0 << 204;
    QTest::newRow("three bytes, 200") << 3 << 200;
    // 307207 bytes. The extra 7 keep the size from being a multiple of 1024, so the last read is
    // likely to be a partial one that must not be lost or padded.
    QTest::newRow("several chunks, 204") << 300 * 1024 + 7 << 204;
}

void TestGroupHttpClient::uploadStreamsWithProgress()
{
    QFETCH(int, size);
    QFETCH(int, status);
    // Must exist before the client and the upload, so that lines logged during the call are
    // captured for the token check at the end.
    LogCapture logs;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.bin"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    // QFile buffers writes. Closing it puts the bytes on disk before the client opens the same
    // path, otherwise the upload could find a shorter file.
    file.close();

    FakeOwner owner(1);
    if (status == 200)
        owner.answerJson("POST", ownerroute::upload, 200, eventJson(9));
    else
        owner.answer("POST", ownerroute::upload, 204);
    GroupHttpClient client(testIdentity(0));
    QList<qint64> progress;
    // The callback holds a reference to the local list. That works because awaitResult() returns
    // only after the upload has ended, while the list is still alive.
    const auto event = awaitResult(client.uploadAttachment(u"att"_s, path, [&](qint64 n) { progress.append(n); }, room,
                                                           ownerDevice(owner), u"secret-token"_s));
    // A 200 answer carries the event that the upload created, and a 204 gives an empty optional.
    QCOMPARE(event.has_value(), status == 200);
    const auto requests = owner.requests("POST", ownerroute::upload);
    QCOMPARE(requests.size(), 1);
    // The length is what the owner actually received, so it catches a lost or repeated chunk that
    // the client's own progress would not reveal.
    QCOMPARE(requests[0].body.size(), size);
    QCOMPARE(requests[0].query, (QList<std::pair<QString, QString>>{{u"attachmentId"_s, u"att"_s},
                                                                      {u"token"_s, u"secret-token"_s}}));
    // An empty file sends no bytes, so not even a report of 0 is expected.
    if (size == 0) {
        QVERIFY(progress.isEmpty());
    } else {
        // Reports are running totals and not chunk sizes: the last equals the file size, 3 for the
        // three byte row. The strict comparison below also rules out reporting the same total
        // twice.
        QCOMPARE(progress.last(), qint64(size));
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i] > progress[i - 1]);
    }
    // The token travels in the query string, so logging the full request URL would write it to the
    // log. The captured lines are searched for it whatever their level.
    for (const auto &line : logs.lines())
        QVERIFY2(!line.text.contains(u"secret-token"_s), qPrintable(line.text));
}

void TestGroupHttpClient::downloadLeavesTheBodyUnread()
{
    FakeOwner owner(1);
    owner.answer("GET", ownerroute::download, 200, "file bytes");
    GroupHttpClient client(testIdentity(0));
    // The call ends once the answer has begun, and the body is then pulled chunk by chunk. The
    // response is a named variable because body() is called on it repeatedly.
    HttpStreamedResponse response = awaitResult(client.downloadAttachment(u"a"_s, u"me"_s, room, ownerDevice(owner)));
    QByteArray all;
    // The loop ends on an empty optional, which marks the end of the body. A chunk of zero bytes
    // would still be a value and would not stop it.
    while (auto chunk = awaitResult(response.body()))
        all += *chunk;
    QCOMPARE(all, QByteArray("file bytes"));

    // Registering the route again replaces the earlier answer. On a failure status the client has
    // to read the body itself, because the message in it becomes the exception's text.
    owner.answer("GET", ownerroute::download, 403, R"({"message":"Peer is not a room member"})");
    QCOMPARE(outcome(client.downloadAttachment(u"a"_s, u"me"_s, room, ownerDevice(owner))),
             u"http 403 GroupHttpException [403]: Peer is not a room member"_s);
}

void TestGroupHttpClient::leaveNeverFails()
{
    LogCapture logs;
    // The port is taken from an owner that really listened and was then stopped, so connecting to
    // it should fail at once without a fixed number that another program might use.
    quint16 port = 0;
    {
        FakeOwner gone(1);
        port = gone.port();
        awaitResult(gone.stop());
    }
    // Filled in by hand because the owner it describes no longer exists. The fingerprint is still
    // the right one, so the failure comes from the connection and not from pinning.
    Device device;
    device.ip = u"127.0.0.1"_s;
    device.port = port;
    device.https = true;
    device.fingerprint = testTlsPair(1).fingerprint;
    GroupHttpClient client(testIdentity(0));
    QCOMPARE(outcome(client.leaveRoom(u"me"_s, room, device)), u"ok"_s);
    // As the caller gets no error, the log is the only trace of the failure. Exactly one warning
    // is expected, so a second report of the same failure would also break this.
    QCOMPARE(logs.count(u"GroupHttpClient"_s, u"Leave room "_s + room + u" failed"_s, QtWarningMsg), 1);
}

void TestGroupHttpClient::closeEndsCallsInProgress_data()
{
    QTest::addColumn<int>("stage");
    // The number selects both what the owner's handler does and how the test reads: 0 holds the
    // answer, 1 holds the rest of the body, 2 sends it whole and leaves it unread by the test.
    QTest::newRow("waiting for the answer") << 0;
    QTest::newRow("reading the body") << 1;
    QTest::newRow("answered, body not yet read") << 2;
}

void TestGroupHttpClient::closeEndsCallsInProgress()
{
    QFETCH(int, stage);
    FakeOwner owner(1);
    // The owner holds its answer, or the rest of its body, until the test lets it go.
    Completer<void> release;
    // A shared future, since it is copied into the body source and also awaited by the handler
    // itself. Completing it once releases whichever of them is waiting.
    const SharedFuture<void> released = release.future();
    bool answered = false;
    owner.handle("GET", ownerroute::download, [&](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
        if (stage == 0) {
            co_await released;
            co_return;
        }
        // Nothing is held back here. The flag is set only after respond() has finished, which
        // tells the test that the owner is done sending.
        if (stage == 2) {
            auto answering = request.respond(200, QByteArray("whole answer"));
            co_await std::move(answering);
            answered = true;
            co_return;
        }
        // The flag lives on the heap because the body source is called repeatedly and may be
        // copied. A flag captured by value would differ between copies, and "first part" could be
        // sent twice.
        auto first = std::make_shared<bool>(true);
        const ChunkSource body = [first, released]() -> QCoro::Task<std::optional<QByteArray>> {
            // std::exchange returns the old value and clears the flag, so the first call yields
            // the chunk and the second goes on to wait for the release.
            if (std::exchange(*first, false))
                co_return QByteArray("first part");
            co_await released;
            co_return std::nullopt;
        };
        auto answering = request.respondStream(200, {}, body, 100);
        co_await std::move(answering);
    });
    GroupHttpClient client(testIdentity(0));
    // Reads the download's body to its end; closes the client once the first bytes are in when
    // asked to.
    const auto download = [&client, &owner](bool closeMidBody) -> QCoro::Task<QByteArray> {
        HttpStreamedResponse response = co_await client.downloadAttachment(u"a"_s, u"me"_s, room, ownerDevice(owner));
        QByteArray all;
        while (auto chunk = co_await response.body()) {
            all += *chunk;
            // Closing happens inside the reading loop, so the following body() call is the one
            // that must fail. If it returned an empty optional instead, a truncated download would
            // look complete.
            if (closeMidBody)
                client.close();
        }
        co_return all;
    };
    // The leading space belongs to the text: section(':', -1) keeps what follows the last colon,
    // including the space after it. Comparing just that part leaves out the prefix, which can
    // differ between stages.
    const QString closed = u" the client was closed"_s;
    if (stage == 0) {
        // Created before the download starts, so the signal can't be emitted unobserved. Waiting
        // for it ensures that the request has reached the owner before the client is closed.
        QSignalSpy received(&owner, &FakeOwner::requestReceived);
        auto running = download(false);
        QVERIFY(received.wait());
        client.close();
        QCOMPARE(outcome(std::move(running)).section(u':', -1), closed);
    } else if (stage == 1) {
        QCOMPARE(outcome(download(true)).section(u':', -1), closed);
    } else {
        HttpStreamedResponse response = awaitResult(client.downloadAttachment(u"a"_s, u"me"_s, room, ownerDevice(owner)));
        // Keeps the event loop running until the owner has sent the whole answer, so that closing
        // comes after sending and before the test reads the body.
        QTRY_VERIFY(answered);
        client.close();
        // Whether or not all of it had arrived, a closed answer is no shorter body.
        QCOMPARE(outcome(response.body()).section(u':', -1), closed);
    }
    // Lets the handlers of stages 0 and 1 finish instead of staying suspended. In stage 2 nobody
    // is waiting and this has no effect.
    release.complete();

    // The client serves again afterwards.
    owner.answer("GET", ownerroute::download, 200, "again");
    // close() ends the calls in progress but not the client itself. The same object must complete
    // a new download, here with the freshly registered answer.
    QCOMPARE(awaitResult(download(false)), QByteArray("again"));
}

// Provides a QCoreApplication without a GUI, and with it the event loop that the network calls and
// signal waits above depend on.
QTEST_GUILESS_MAIN(TestGroupHttpClient)
#include "tst_grouphttpclient.moc"
