/*
 * Runs a room owner with its server and database, then checks over TLS what the owner, a member
 * and a stranger each get back. init builds a fresh server per test; call and the raw clients send
 * HTTP requests under a numbered test identity, and EventClient receives events over a WebSocket.
 * Identity 0 is the owner, 1 the member and 2 a stranger. m_container and m_port are shared by the
 * helpers and replaced by restart, so a test with its own limits restarts before it opens
 * connections. A room test calls defaultRoom and then joinMember before the member posts, and that
 * join takes room number 1.
 */
#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "models/group/dto/prepareroomattachmentsdto.h"
#include "models/group/dto/roommessagedto.h"
#include "providers/databaseproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/lanfixture.h"
#include "providers/settingsproviders.h"
#include "support/filetree.h"
#include "support/logcapture.h"
#include "support/awaitresult.h"
#include "support/testtls.h"

#include <QCryptographicHash>
#include <QDir>
#include <QUuid>
#include <QWebSocket>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

// EventClient and the hand-written upgrade request in removalCutsOffASilentMember spell this
// prefix out themselves, so a change here has to be made there too.
const QByteArray root = "/api/kelmarin/v1";
// Long enough for a loaded machine; a working answer comes at once.
constexpr int eventLimitMs = 60'000;
// An upper bound for waits on subscriptions, closes by the server and answers to a burst of
// requests, where the helpers' own defaults could be short under load.
constexpr int patience = 30'000;

// Maps a missing response or an empty body to a null Json, and text that does not parse to a
// discarded value, because the parse runs with exceptions off. Indexing a non-const null by key
// gives null again, so a caller may write bodyOf(...)["roomId"] after a failed call and see the
// failure in its comparison.
Json bodyOf(const std::optional<RawResponse> &response)
{
    if (!response || response->body.isEmpty())
        return Json();
    return Json::parse(response->body.toStdString(), nullptr, false);
}

// The ids go into request paths and expected file names as they stand, so the braces of the usual
// text form are left out.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The sender is a parameter of its own, apart from the certificate of the connection that posts,
// so a test can claim another peer. Passing the same messageId twice makes a repeated post.
QByteArray messageBody(const QString &roomId, const QString &messageId, const QString &sender,
                       const QString &text = u"hello"_s)
{
    const RoomMessageDto message{roomId, messageId, sender, 1700000000000, RoomMessageKind::text, text, {}};
    return serializeJson(message.toJson());
}

QByteArray joinBody(const QString &roomId, const QString &peerId, const QString &alias)
{
    Json body = Json::object();
    body["roomId"] = toJson(roomId);
    body["peerId"] = toJson(peerId);
    body["alias"] = toJson(alias);
    return serializeJson(body);
}

// A member's event socket over TLS, presenting the test identity given (none for -1).
class EventClient
{
public:
    // Starts connecting at once and returns before the handshake is done, so waitConnected comes
    // next. Peer verification is off, which lets the handshake pass with whatever certificate the
    // test server presents. With identity -1 no local certificate is set and the server sees a
    // client without one.
    EventClient(quint16 port, int identity)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (identity >= 0) {
            config.setLocalCertificate(testTlsPair(identity).certificate);
            config.setPrivateKey(testTlsPair(identity).key);
        }
        socket.setSslConfiguration(config);
        // Connected before open, so that no early frame is missed. The lambda keeps this, so the
        // client has to stay at its address; tests that hold several, or replace one, keep them
        // behind unique_ptr.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            frames << Json::parse(text.toStdString());
        });
        socket.open(QUrl(u"wss://127.0.0.1:"_s + QString::number(port) + u"/api/kelmarin/v1/events"_s));
    }
    // Connected means that the upgrade was answered. A session for a room begins later, once the
    // owner has handled a subscribe frame, and is checked with isLiveSubscriber.
    bool waitConnected() { return pumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }); }
    // A connection that failed ends in the same state as one the server closed, so the tests call
    // waitConnected first to tell the two apart.
    bool waitClosed(int timeoutMs = 5000)
    {
        return pumpUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }
    void send(const Json &frame) { socket.sendTextMessage(QString::fromUtf8(serializeJson(frame))); }
    // Returns once the frame is queued, not once the owner has handled it: callers then poll
    // isLiveSubscriber, or wait for a frame or a close. The peerId is a claim that may differ from
    // the certificate's fingerprint.
    void subscribe(const QString &peerId, const QStringList &rooms)
    {
        Json frame = Json::object();
        frame["peerId"] = toJson(peerId);
        frame["alias"] = "Member";
        // An explicit array keeps the key a list even when rooms is empty.
        frame["subscribe"] = Json::array();
        for (const QString &room : rooms)
            frame["subscribe"].push_back(toJson(room));
        send(frame);
    }
    // Satisfied by count or more frames, so it cannot show that nothing extra came; a test that
    // needs the exact number compares frames.size() as well.
    bool waitFrames(qsizetype count) { return pumpUntil([&] { return frames.size() >= count; }); }

    QWebSocket socket;
    QList<Json> frames;
};

// One client text frame, masked as a client must.
QByteArray maskedTextFrame(const QByteArray &payload)
{
    // Follows the WebSocket frame layout: first byte, masked length, four mask bytes, masked
    // payload. The longer branch writes the length in two bytes, so the payload may have at most
    // 65535 bytes.
    QByteArray frame;
    frame.append(char(0x81));
    // A payload of 70 bytes gives the single length byte 0x80 | 70 = 0xC6. One of 300 bytes gives
    // 0xFE, then 0x01 and 0x2C, the high byte first. The top bit says that the payload is masked.
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else {
        frame.append(char(0x80 | 126));
        frame.append(char((payload.size() >> 8) & 0xff));
        frame.append(char(payload.size() & 0xff));
    }
    const QByteArray mask = "\x11\x22\x33\x44";
    // The mask travels in the frame and is then repeated over the payload: byte 5 is combined with
    // mask[1]. The receiver undoes it with the same operation, so a fixed mask does as well as a
    // random one.
    frame.append(mask);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ mask[i % 4]));
    return frame;
}

// Size and hash are taken from bytes, so uploading the same bytes passes verification; tests that
// want a refusal change a field afterwards or send other bytes. The default name carries folders
// to show that the stored name keeps just the last part.
RoomAttachmentDto fileOf(const QString &attachmentId, const QByteArray &bytes, const QString &fileName = u"a/b/photo.jpg"_s)
{
    return RoomAttachmentDto{attachmentId, fileName, u"image/jpeg"_s, bytes.size(), sha256Of(bytes), std::nullopt};
}

// The sender is written into the manifest and so is a claim, as in messageBody; prepare passes the
// member's id to match its default certificate.
QByteArray manifestBody(const QString &roomId, const QString &messageId, const QString &sender,
                        const QList<RoomAttachmentDto> &attachments)
{
    const PrepareRoomAttachmentsDto manifest{roomId, messageId, sender, 1700000000000, u"look"_s, attachments};
    return serializeJson(manifest.toJson());
}

} // namespace

// Each test runs between its own init and cleanup, so rooms, members and numbers do not carry over
// from one test to the next. The helpers use QVERIFY, which on failure returns from the helper and
// lets the calling test go on.
class TestRoomOwner : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> m_env;
    // Kept outside the container so that restart can build the next one from the same settings and
    // find the same store.
    SettingsState m_settings;
    std::unique_ptr<ProviderContainer> m_container;
    // Belongs to the server started last. Clients made before a restart or an alias change still
    // point at the earlier one.
    quint16 m_port = 0;

    // A peer's id is the fingerprint of its certificate, so the identity chosen for a connection
    // also decides which id the owner accepts from it.
    const QString ownerId() const { return testTlsPair(0).fingerprint; }
    const QString memberId() const { return testTlsPair(1).fingerprint; }

    void start(GroupRoomLimits limits = {})
    {
        // The limits enter as a provider override when the container is built, which is why a test
        // that changes them has to restart instead of setting them on the running owner.
        m_container = receiverContainer(m_settings, {}, false, {groupRoomLimitsProvider.overrideWithValue(limits)});
        const auto server = startServer(*m_container);
        QVERIFY(server);
        m_port = quint16(server->port);
    }
    // The next owner opens the same file once the store of this one has closed.
    void restart(GroupRoomLimits limits = {})
    {
        // A weak pointer watches the old store without keeping it open. A shared one would hold
        // the database alive and the wait below could not succeed.
        const std::weak_ptr<AppDatabase> old = m_container->read(appDatabaseProvider);
        m_container.reset();
        // Work still under way may hold the store after the container has gone; the wait keeps the
        // event loop running so that it can finish.
        QTRY_VERIFY(old.expired());
        start(limits);
    }
    // These accessors read from the current container on each call. A result kept in a variable
    // across restart would hold on to the old objects, and restart waits for the old store to go.
    std::shared_ptr<AppDatabase> db() { return m_container->read(appDatabaseProvider); }
    std::shared_ptr<GroupRoomService> service() { return m_container->read(groupRoomServiceProvider); }
    std::shared_ptr<RoomJoinApprovalController> approvals() { return m_container->notifier(roomJoinApprovalProvider); }

    // Opens a new connection for each request and gives nullopt when it cannot connect. The
    // default identity is the member; pass 2 for a stranger or -1 for no certificate.
    std::optional<RawResponse> call(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                                    int identity = 1)
    {
        RawHttpClient client(m_port, true, identity);
        if (!client.connect())
            return std::nullopt;
        return client.request(method, target, body);
    }
    // The first call creates the room and later ones give the same id, so a test may ask again
    // after a restart. The request comes from the member's identity, yet the room belongs to
    // identity 0.
    QString defaultRoom()
    {
        return jsonText(bodyOf(call("POST", root + "/default-room"))["roomId"]);
    }
    // The member (identity 1) joins with the user's approval.
    void joinMember(const QString &roomId, const QString &alias = u"Member"_s)
    {
        // The answer to a join is held back until the owner decides, and the decision is made on
        // this same thread. So the request is sent without waiting, approved, and then read; call
        // would wait for a response that nobody has released yet.
        RawHttpClient client(m_port, true, 1);
        QVERIFY(client.connect());
        // joinBody runs twice with the same arguments, once for the length and once for the bytes.
        // The two have to agree, or the server would wait for more or stop short.
        client.send("POST " + root + "/rooms/" + roomId.toUtf8() + "/join HTTP/1.1\r\nHost: x\r\nContent-Length: "
                    + QByteArray::number(joinBody(roomId, memberId(), alias).size()) + "\r\n\r\n"
                    + joinBody(roomId, memberId(), alias));
        // The decision needs the request's id, which can be read once the owner has put the
        // pending request into the provider.
        QVERIFY(pumpUntil([this] { return m_container->read(roomJoinApprovalProvider).has_value(); }));
        approvals()->approve(m_container->read(roomJoinApprovalProvider)->requestId);
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
    }

    // The member (identity 1) joins the room and subscribes to it on socket.
    void subscribeMember(const QString &roomId, EventClient &socket)
    {
        // The join comes first because a subscription by a peer outside the room is refused. The
        // socket itself may already be open, as its connection needs just the certificate.
        joinMember(roomId);
        QVERIFY(socket.waitConnected());
        socket.subscribe(memberId(), {roomId});
        QVERIFY(pumpUntil([&] { return service()->isLiveSubscriber(memberId(), roomId); }, patience));
    }

    // Messages numbered 2 to count + 1 of texts of textSize bytes, every hundredth with two files.
    void storeHistory(const QString &roomId, int count, int textSize)
    {
        // Writes straight to the store in one batch, which avoids a request for each of thousands
        // of messages. Numbering starts at 2 because the caller's one joinMember used 1; after
        // storeHistory(roomId, 1200, 16) the last number is 1201.
        QList<CommittedMessageWrite> writes;
        for (qint64 seq = 2; seq <= count + 1; ++seq) {
            CommittedMessageWrite write;
            const QString id = u"m"_s + QString::number(seq);
            write.message = RoomMessagesCompanion::insert(roomId, id, seq, memberId(), seq);
            write.message.body = QString(textSize, u'x');
            write.message.sendState = MessageSendState::Committed;
            // With count 1200 this hits numbers 100, 200 and so on to 1200. The file b.txt is
            // stored before a.txt while the catch-up test expects a.txt first, so handing them out
            // in insertion order would not pass.
            if (seq % 100 == 0) {
                for (const QString &name : {u"b.txt"_s, u"a.txt"_s})
                    write.attachments << RoomAttachmentsCompanion::insert(roomId, id + name, id, name, 1, QString(64, u'0'));
            }
            // The room's cursor moves along with each message, so it ends at the last stored
            // number and the owner's next number follows from there.
            write.cursor = RoomCursorsCompanion::insert(roomId, ownerId());
            write.cursor.ownerEpoch = 1;
            write.cursor.lastRoomSeq = seq;
            writes << write;
        }
        // The count of applied writes shows that none was skipped, which the tests that compare
        // exact numbers afterwards rely on.
        QCOMPARE(awaitResult(db()->applyCommittedMessages(roomId, writes)).applied, count);
    }

    QByteArray attachmentsPath(const QString &roomId) { return root + "/rooms/" + roomId.toUtf8() + "/attachments"; }
    std::optional<RawResponse> prepare(const QString &roomId, const QString &messageId,
                                       const QList<RoomAttachmentDto> &attachments)
    {
        return call("POST", attachmentsPath(roomId) + "/prepare", manifestBody(roomId, messageId, memberId(), attachments));
    }
    std::optional<RawResponse> upload(const QString &roomId, const QString &attachmentId, const QString &token,
                                      const QByteArray &bytes)
    {
        // The id is percent-encoded because one test passes a path: "../../x" goes out as
        // "..%2F..%2Fx" and stays a single query value.
        return call("POST", attachmentsPath(roomId) + "/upload?attachmentId=" + QUrl::toPercentEncoding(attachmentId)
                        + "&token=" + token.toUtf8(),
                    bytes);
    }
    std::optional<RawResponse> download(const QString &roomId, const QString &attachmentId)
    {
        // The member's id is in the query and its certificate on the connection, so both name the
        // same peer.
        return call("GET", attachmentsPath(roomId) + "/" + attachmentId.toUtf8() + "?peerId=" + memberId().toUtf8());
    }
    // A member's room with a prepared one-file message; gives the room id and the token.
    std::pair<QString, QString> preparedFile(const RoomAttachmentDto &file, const QString &messageId = newId())
    {
        // Gives two empty strings when the prepare is refused, so a caller that depends on the
        // token can check that it is not empty.
        const QString roomId = defaultRoom();
        joinMember(roomId);
        const auto prepared = prepare(roomId, messageId, {file});
        if (!prepared || prepared->status != 200)
            return {};
        return {roomId, jsonText(bodyOf(prepared)["uploadTokens"][file.attachmentId.toStdString()])};
    }

private Q_SLOTS:
    // Runs once ahead of the first init, so the SQLite binding is chosen before a container opens
    // a store.
    void initTestCase() { selectSqliteBinding(); }

    void init()
    {
        m_env = std::make_unique<TempEnv>();
        m_settings = receiverSettings(*m_env, true);
        start();
    }

    void cleanup()
    {
        // The container goes first, while the environment its settings were made from still
        // exists; the other order would take the environment from under a running owner.
        m_container.reset();
        m_env.reset();
    }

    void capabilitiesAndOneDefaultRoom()
    {
        const auto capabilities = call("GET", root + "/capabilities");
        QCOMPARE(capabilities->status, 200);
        QCOMPARE(bodyOf(capabilities), Json::parse(R"({"groupProtocolVersion":1,"supportsRooms":true})"));

        // Two first requests at once share one creation.
        RawHttpClient a(m_port, true, 1), b(m_port, true, 1);
        // Both connections are up before either request is sent, and neither answer is read in
        // between, so the second request does not wait for the first to finish.
        QVERIFY(a.connect() && b.connect());
        const QByteArray request = "POST " + root + "/default-room HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
        a.send(request);
        b.send(request);
        const Json first = bodyOf(a.readResponse());
        const Json second = bodyOf(b.readResponse());
        QCOMPARE(first["roomId"], second["roomId"]);
        QCOMPARE(jsonText(first["name"]), u"共享群"_s);
        QCOMPARE(jsonText(first["ownerPeerId"]), ownerId());
        QCOMPARE(defaultRoom(), jsonText(first["roomId"]));
        // Equal ids in the answers would not reveal a second room left behind in the store; the
        // row count does.
        QCOMPARE(awaitResult(db()->getAllRooms()).size(), 1);
        // Identity 1 has not joined, and the room is listed for it all the same.
        const auto listed = bodyOf(call("GET", root + "/rooms"));
        QCOMPARE(listed.size(), 1u);
    }

    void joinDecisions_data()
    {
        // The decision column tells the test how to act: approve or decline the pending request,
        // keep the owner busy with another one, or give no answer.
        QTest::addColumn<QString>("decision");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("approved") << u"approve"_s << 200 << QString();
        QTest::newRow("declined") << u"decline"_s << 403 << u"The room owner declined the join request"_s;
        QTest::newRow("busy") << u"busy"_s << 409 << u"The room owner is handling another join request"_s;
        QTest::newRow("timed out") << u"none"_s << 408 << u"The room owner did not respond in time"_s;
    }
    void joinDecisions()
    {
        QFETCH(QString, decision);
        QFETCH(int, status);
        QFETCH(QString, message);
        GroupRoomLimits limits;
        // The short limit lets the unanswered row end quickly. The other rows get a minute, so the
        // approval cannot run out before the test has acted on it.
        limits.joinApproval = std::chrono::milliseconds(decision == u"none"_s ? 200 : 60'000);
        restart(limits);
        const QString roomId = defaultRoom();
        // Another member already holds the alias.
        auto other = RoomMembersCompanion::insert(roomId, u"OTHER"_s, MemberRole::Member, 1);
        other.alias = u"Laptop"_s;
        other.memberStatus = MemberStatus::Offline;
        awaitResult(db()->upsertMember(other));
        // Filled in the busy row alone and kept until the test returns, so the other request stays
        // pending while the member's join arrives. A QCoro task starts running when it is created,
        // so it holds the place before the client sends anything.
        std::optional<QCoro::Task<RoomJoinDecision>> blocker;
        if (decision == u"busy"_s)
            blocker.emplace(approvals()->requestApproval(RoomJoinRequestState{newId(), u"r"_s, u"n"_s, u"p"_s, u"a"_s, {}}));

        // As in joinMember, the raw client leaves this thread free to decide between sending the
        // request and reading the answer.
        RawHttpClient client(m_port, true, 1);
        QVERIFY(client.connect());
        const QByteArray body = joinBody(roomId, memberId(), u"Laptop"_s);
        client.send("POST " + root + "/rooms/" + roomId.toUtf8() + "/join HTTP/1.1\r\nHost: x\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // The other two rows are left alone: the busy one is refused without a decision, and the
        // unanswered one has to run into its limit.
        if (decision == u"approve"_s || decision == u"decline"_s) {
            QVERIFY(pumpUntil([this] { return m_container->read(roomJoinApprovalProvider).has_value(); }));
            const auto pending = *m_container->read(roomJoinApprovalProvider);
            QCOMPARE(pending.peerId, memberId());
            QCOMPARE(pending.remoteAddress, u"127.0.0.1"_s);
            if (decision == u"approve"_s)
                approvals()->approve(pending.requestId);
            else
                approvals()->decline(pending.requestId);
        }
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, status);
        // The store is read for refusals too: a join that was declined, turned away or timed out
        // must leave no member row.
        const QList<RoomMember> members = awaitResult(db()->getMembers(roomId));
        const auto joined = std::find_if(members.begin(), members.end(),
                                         [&](const RoomMember &m) { return m.peerId == memberId(); });
        if (status != 200) {
            QCOMPARE(jsonText(bodyOf(response)["message"]), message);
            QVERIFY(joined == members.end());
            return;
        }
        QVERIFY(joined != members.end());
        // The alias asked for is held by the offline member, so the owner hands out the next free
        // form of it.
        QCOMPARE(joined->alias, u"Laptop(2)"_s);
        const Json answer = bodyOf(response);
        // Number 1 is the join's own event, the first in this room. The three members are the
        // owner, the offline one and the member who has just joined.
        QCOMPARE(answer["latestSeq"].get<qint64>(), 1);
        QCOMPARE(answer["members"].size(), 3u);
        // A second join of an active member needs no approval and makes no event.
        const auto again = call("POST", root + "/rooms/" + roomId.toUtf8() + "/join", body);
        // Nobody is there to approve this time, so a join that still asked for approval would not
        // get its 200.
        QCOMPARE(again->status, 200);
        QCOMPARE(bodyOf(again)["latestSeq"].get<qint64>(), 1);
    }

    void messagesAreNumberedOnce()
    {
        const QString roomId = defaultRoom();
        joinMember(roomId);
        const QByteArray path = root + "/rooms/" + roomId.toUtf8() + "/messages";
        const QString messageId = newId();
        const auto first = call("POST", path, messageBody(roomId, messageId, memberId()));
        QCOMPARE(first->status, 200);
        QCOMPARE(jsonText(bodyOf(first)["type"]), u"messageCreated"_s);
        QCOMPARE(bodyOf(first)["roomSeq"].get<qint64>(), 2); // 1 went to memberJoined
        // The same message id again: the answer is 204 with no event, and the store still holds
        // one row. The join's event is not among the messages, hence 1 and not 2.
        const auto second = call("POST", path, messageBody(roomId, messageId, memberId()));
        QCOMPARE(second->status, 204);
        QCOMPARE(awaitResult(db()->getMessagesAfter(roomId, 0)).size(), 1);

        // The body claims the owner, the certificate is the member's.
        const auto forged = call("POST", path, messageBody(roomId, newId(), ownerId()));
        QCOMPARE(forged->status, 403);
        QCOMPARE(jsonText(bodyOf(forged)["message"]), u"Peer is not a room member"_s);
        // The path names the real room and the body another one.
        const auto mismatch = call("POST", path, messageBody(newId(), newId(), memberId()));
        QCOMPARE(mismatch->status, 400);
        QCOMPARE(jsonText(bodyOf(mismatch)["message"]), u"Room id mismatch"_s);
        // Path and body agree on the unknown room here, so the 404 comes from the missing room and
        // not from the mismatch check above.
        const QString unknown = newId();
        const auto missing =
            call("POST", root + "/rooms/" + unknown.toUtf8() + "/messages", messageBody(unknown, newId(), memberId()));
        QCOMPARE(missing->status, 404);

        // Twenty posts at once take 3 to 22 without a gap.
        std::vector<std::unique_ptr<RawHttpClient>> clients;
        // Each post goes out on its own connection before any answer is read, so the owner has
        // many of them in hand at the same time.
        for (int i = 0; i < 20; ++i) {
            auto client = std::make_unique<RawHttpClient>(m_port, true, 1);
            QVERIFY(client->connect());
            const QByteArray body = messageBody(roomId, newId(), memberId(), QString::number(i));
            client->send("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size())
                         + "\r\n\r\n" + body);
            clients.push_back(std::move(client));
        }
        QList<qint64> numbers;
        for (auto &client : clients)
            numbers << bodyOf(client->readResponse(false, 20000))["roomSeq"].get<qint64>();
        // Answers are read in the order of the clients, which need not be the order of numbering.
        // Sorted, they have to be exactly 3 to 22: 1 was the join and 2 the first post, while the
        // repeat and the refusals used none.
        std::sort(numbers.begin(), numbers.end());
        for (int i = 0; i < 20; ++i)
            QCOMPARE(numbers[i], 3 + i);

        // A restarted owner continues from the stored number.
        restart();
        // The member posts without joining again: its membership comes from the store, as does the
        // last number, 22.
        const auto next = call("POST", path, messageBody(roomId, newId(), memberId()));
        QCOMPARE(bodyOf(next)["roomSeq"].get<qint64>(), 23);

        // Catch-up since a number, each with a new event id.
        const auto caught = bodyOf(call("GET", root + "/rooms/" + roomId.toUtf8() + "/events?since=20"));
        // The since value is exclusive, so 20 gives 21, 22 and 23.
        QCOMPARE(caught.size(), 3u);
        QCOMPARE(caught[0]["roomSeq"].get<qint64>(), 21);
        QCOMPARE(caught[2]["roomSeq"].get<qint64>(), 23);
        // Identity -1 presents no certificate, so there is no member to answer for.
        const auto stranger = call("GET", root + "/rooms/" + roomId.toUtf8() + "/events?since=0", {}, -1);
        QCOMPARE(stranger->status, 403);
    }

    // Posts that arrive together are committed together, and each gets its own answer: a
    // stranger's and a repeated one take no number from the others.
    void concurrentPostsAnswerEachAlone()
    {
        const QString roomId = defaultRoom();
        joinMember(roomId);
        const QByteArray path = root + "/rooms/" + roomId.toUtf8() + "/messages";
        const QString repeated = newId();
        // Takes number 2 and puts the repeated id in the store before the burst starts.
        QCOMPARE(call("POST", path, messageBody(roomId, repeated, memberId()))->status, 200);

        struct Post
        {
            int identity;
            QString messageId;
            int status;
        };
        QList<Post> posts;
        // The twelve posts fall into three repeats (i = 1, 5, 9), three from a stranger (i = 3, 7,
        // 11) and six new messages (i = 0, 2, 4, 6, 8, 10).
        for (int i = 0; i < 12; ++i) {
            if (i % 4 == 1)
                posts << Post{1, repeated, 204};
            else if (i % 4 == 3)
                posts << Post{2, newId(), 403};
            else
                posts << Post{1, newId(), 200};
        }
        std::vector<std::unique_ptr<RawHttpClient>> clients;
        for (const Post &post : std::as_const(posts)) {
            auto client = std::make_unique<RawHttpClient>(m_port, true, post.identity);
            QVERIFY(client->connect());
            // The text repeats the message id and the sender is the poster's own fingerprint. An
            // answer handed to the wrong connection then shows in the payload, and the stranger is
            // refused for not being a member, not for a false claim.
            const QByteArray body =
                messageBody(roomId, post.messageId, testTlsPair(post.identity).fingerprint, post.messageId);
            client->send("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size())
                         + "\r\n\r\n" + body);
            clients.push_back(std::move(client));
        }
        QList<qint64> numbers;
        for (qsizetype i = 0; i < posts.size(); ++i) {
            const auto response = clients[size_t(i)]->readResponse(false, patience);
            QVERIFY(response);
            QCOMPARE(response->status, posts[i].status);
            if (posts[i].status == 403)
                QCOMPARE(jsonText(bodyOf(response)["message"]), u"Peer is not a room member"_s);
            if (posts[i].status != 200)
                continue;
            const Json event = bodyOf(response);
            QCOMPARE(jsonText(event["payload"]["messageId"]), posts[i].messageId);
            QCOMPARE(jsonText(event["payload"]["text"]), posts[i].messageId);
            numbers << event["roomSeq"].get<qint64>();
        }
        // 1 went to memberJoined, 2 to the first post.
        std::sort(numbers.begin(), numbers.end());
        // The six new messages take 3 to 8. Together with the first post the store holds seven, as
        // neither a repeat nor a refusal adds a row.
        QCOMPARE(numbers.size(), 6);
        for (qsizetype i = 0; i < numbers.size(); ++i)
            QCOMPARE(numbers[i], 3 + i);
        QCOMPARE(awaitResult(db()->getMessagesAfter(roomId, 0)).size(), 7);
    }

    // The catch-up answer streams the room's history in order, each message with its files.
    void catchUpStreamsTheHistory()
    {
        const QString roomId = defaultRoom();
        joinMember(roomId); // number 1
        storeHistory(roomId, 1200, 16);
        RawHttpClient client(m_port, true, 1);
        QVERIFY(client.connect());
        // Starting after 1 leaves out the join's event, so the answer holds just the 1200 stored
        // messages, numbered 2 to 1201.
        const auto answer = client.request("GET", root + "/rooms/" + roomId.toUtf8() + "/events?since=1");
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        // The answer is sent in chunks, so its head can leave before the whole history has been
        // read from the store.
        QCOMPARE(answer->header("transfer-encoding"), std::optional<QByteArray>("chunked"));
        QCOMPARE(answer->header("content-type"), std::optional<QByteArray>("application/json; charset=utf-8"));
        const Json events = Json::parse(answer->body.toStdString());
        QCOMPARE(events.size(), 1200u);
        for (qint64 i = 0; i < 1200; ++i) {
            const Json &event = events[size_t(i)];
            // Index 0 holds number 2, and a page read twice or left out would shift each number
            // after it.
            QCOMPARE(event["roomSeq"].get<qint64>(), i + 2);
            QCOMPARE(jsonText(event["payload"]["messageId"]), u"m"_s + QString::number(i + 2));
            QCOMPARE(event["payload"]["attachments"].size(), (i + 2) % 100 == 0 ? 2u : 0u);
        }
        // Index 98 holds number 100, the first message that has files.
        QCOMPARE(jsonText(events[98]["payload"]["attachments"][0]["fileName"]), u"a.txt"_s);
        const auto tail = bodyOf(call("GET", root + "/rooms/" + roomId.toUtf8() + "/events?since=1150"));
        // Numbers 1151 to 1201 make 51 events.
        QCOMPARE(tail.size(), 51u);
        QCOMPARE(tail[0]["roomSeq"].get<qint64>(), 1151);
        // Nothing after the last number, and exactly one page's worth before it.
        for (const auto &[since, size] : {std::pair{1201, 0u}, std::pair{1201 - 500, 500u}, std::pair{1201 - 1000, 1000u}}) {
            const auto answer = call("GET", root + "/rooms/" + roomId.toUtf8() + "/events?since=" + QByteArray::number(since));
            QCOMPARE(answer->status, 200);
            const Json page = bodyOf(answer);
            // With nothing to send the body has to be an empty array, not null or an empty text.
            QVERIFY(page.is_array());
            QCOMPARE(page.size(), size);
        }
    }

    // The store fails once the head has left: the body breaks off instead of ending, so the
    // member cannot take a part of the history for the whole.
    void storeFailureBreaksTheCatchUpBody()
    {
        const QString roomId = defaultRoom();
        joinMember(roomId);
        // Far more than the socket buffers between the two ends hold while the member reads nothing.
        storeHistory(roomId, 3000, 8 * 1024);
        RawHttpClient client(m_port, true, 1);
        QVERIFY(client.connect());
        // Once 64 KiB are waiting, Qt stops reading from the connection, so the owner cannot push
        // the rest of the body out.
        client.socket().setReadBufferSize(64 * 1024);
        client.send("GET " + root + "/rooms/" + roomId.toUtf8() + "/events?since=0 HTTP/1.1\r\nHost: x\r\n\r\n");
        // Twelve bytes are the length of "HTTP/1.1 200". Peeking proves that a good status has
        // already been sent and leaves the bytes for readResponse.
        QVERIFY(pumpUntil([&] { return client.socket().bytesAvailable() >= 12; }, eventLimitMs));
        QCOMPARE(client.socket().peek(12), QByteArray("HTTP/1.1 200"));
        // The store closes while the body is still under way, after the status can no longer be
        // changed.
        awaitResult(db()->close());
        // Zero lifts the limit, so the client drains what was sent and gets to the break.
        client.socket().setReadBufferSize(0);
        // A chunked body is complete only with its closing chunk. The owner drops the connection
        // without it, so no response comes back.
        QVERIFY(!client.readResponse(false, eventLimitMs));
        QVERIFY(client.waitClosed(eventLimitMs));
    }

    void sessionsFollowSubscriptions()
    {
        const QString roomId = defaultRoom();
        joinMember(roomId);
        EventClient first(m_port, 1);
        QVERIFY(first.waitConnected());
        // Bad frames are ignored, the socket stays.
        first.socket.sendTextMessage(u"[1,2]"_s);
        first.socket.sendTextMessage(u"not json"_s);
        first.socket.sendBinaryMessage("{}");
        // The claim must be the certificate's.
        first.subscribe(ownerId(), {roomId});
        // The room id that does not exist neither blocks the subscription to the real one nor
        // draws a frame: the first frame seen below is the posted message.
        first.subscribe(memberId(), {roomId, newId()});
        QVERIFY(pumpUntil([&] { return service()->isLiveSubscriber(memberId(), roomId); }));
        QCOMPARE(first.socket.state(), QAbstractSocket::ConnectedState);
        QVERIFY(!service()->isLiveSubscriber(ownerId(), roomId));

        const QByteArray path = root + "/rooms/" + roomId.toUtf8() + "/messages";
        QCOMPARE(call("POST", path, messageBody(roomId, newId(), memberId()))->status, 200);
        QVERIFY(first.waitFrames(1));
        QCOMPARE(jsonText(first.frames[0]["type"]), u"messageCreated"_s);

        // A second socket of the peer takes over; the first closing changes nothing.
        const LogCapture log;
        EventClient second(m_port, 1);
        QVERIFY(second.waitConnected());
        second.subscribe(memberId(), {roomId});
        // The first socket made the peer online already: the takeover shows in its log line.
        QVERIFY(pumpUntil([&] { return log.count(u"GroupRoomService"_s, u"Peer "_s + memberId() + u" subscribed"_s) == 1; }, patience));
        QCOMPARE(call("POST", path, messageBody(roomId, newId(), memberId()))->status, 200);
        QVERIFY(second.waitFrames(1));
        // The session now belongs to the second socket, so the end of the first must neither drop
        // it nor turn the member offline in the roster.
        first.socket.close();
        QVERIFY(first.waitClosed());
        QVERIFY(service()->isLiveSubscriber(memberId(), roomId));
        const Json roster = bodyOf(call("GET", root + "/rooms/" + roomId.toUtf8() + "/members?peerId=" + memberId().toUtf8()));
        QCOMPARE(roster.size(), 2u);
        for (const Json &entry : roster)
            QCOMPARE(jsonText(entry["status"]), u"online"_s);

        // The owner's removal closes the member's socket after the memberRemoved frame.
        awaitResult(service()->removeMemberLocal(memberId(), roomId));
        // The last frame is looked at after the close, which shows that the notice was delivered
        // before the socket went.
        QVERIFY(second.waitClosed());
        QCOMPARE(jsonText(second.frames.last()["type"]), u"memberRemoved"_s);
        const auto refused = call("GET", root + "/rooms/" + roomId.toUtf8() + "/members?peerId=" + memberId().toUtf8());
        QCOMPARE(refused->status, 403);

        // Subscribing again is refused with a memberRemoved at the room's number.
        EventClient third(m_port, 1);
        QVERIFY(third.waitConnected());
        third.subscribe(memberId(), {roomId});
        QVERIFY(third.waitFrames(1));
        // The removed member learns the room's current number from the refusal, so the frame is
        // compared with the stored latestSeq.
        QCOMPARE(jsonText(third.frames[0]["type"]), u"memberRemoved"_s);
        QCOMPARE(third.frames[0]["roomSeq"].get<qint64>(), awaitResult(db()->getRoom(roomId))->latestSeq);
    }

    // With HTTPS a socket without a client certificate can never take a session: it is closed.
    void eventsSocketNeedsACertificate()
    {
        EventClient anonymous(m_port, -1);
        // The upgrade itself goes through; the refusal comes afterwards as a WebSocket close whose
        // code tells the client the reason.
        QVERIFY(anonymous.waitConnected());
        QVERIFY(anonymous.waitClosed(patience));
        QCOMPARE(anonymous.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }

    // Sockets that hold no session go after the limit: one that sends nothing and one whose
    // every room is refused. A subscribed socket, whose time began before theirs, stays.
    void socketsWithoutASessionGo()
    {
        GroupRoomLimits limits;
        // Short enough to test, but under load it may also strike the member before its
        // subscription is handled, hence the attempts below.
        limits.sessionlessSocket = std::chrono::milliseconds(200);
        restart(limits);
        const QString roomId = defaultRoom();
        joinMember(roomId);
        // A member subscribes within the limit, as a member does at once; under load it may
        // have to try again, as a member would.
        std::unique_ptr<EventClient> member;
        for (int attempt = 0; attempt < 10 && !service()->isLiveSubscriber(memberId(), roomId); ++attempt) {
            member = std::make_unique<EventClient>(m_port, 1);
            QVERIFY(member->waitConnected());
            member->subscribe(memberId(), {roomId});
            // Ends on either outcome: the subscription is live, or the owner closed the socket
            // first and the next attempt opens a new one. Without the second condition a closed
            // socket would use up the whole wait.
            QVERIFY(pumpUntil([&] {
                return service()->isLiveSubscriber(memberId(), roomId)
                    || member->socket.state() == QAbstractSocket::UnconnectedState;
            }, patience));
        }
        // The loop also ends after ten failed attempts, so the result is checked once more before
        // the test builds on it.
        QVERIFY(service()->isLiveSubscriber(memberId(), roomId));

        // Identity 2 holds a valid test certificate but is not in the room, so these sockets are
        // not closed for want of a certificate and reach the time limit.
        EventClient silent(m_port, 2);
        EventClient refused(m_port, 2);
        QVERIFY(silent.waitConnected());
        QVERIFY(refused.waitConnected());
        refused.subscribe(testTlsPair(2).fingerprint, {roomId});
        QVERIFY(silent.waitClosed(patience));
        QVERIFY(refused.waitClosed(patience));
        QCOMPARE(member->socket.state(), QAbstractSocket::ConnectedState);
        QVERIFY(service()->isLiveSubscriber(memberId(), roomId));
        // An open socket alone would not prove a working session; the delivered message does.
        QCOMPARE(call("POST", root + "/rooms/" + roomId.toUtf8() + "/messages", messageBody(roomId, newId(), memberId()))->status, 200);
        QVERIFY(member->waitFrames(1));
    }

    // Past an address's share of sockets without a session the oldest go, so a member's fresh
    // socket always gets its chance.
    void sessionlessSocketsPerAddress()
    {
        GroupRoomLimits limits;
        limits.sessionlessSocketsPerAddress = 2;
        restart(limits);
        const QString roomId = defaultRoom();
        joinMember(roomId);
        std::vector<std::unique_ptr<EventClient>> idle;
        // Waiting for each connection before opening the next fixes their age. With a share of
        // two, the third socket pushes out idle[0].
        for (int i = 0; i < 3; ++i) {
            idle.push_back(std::make_unique<EventClient>(m_port, 2));
            QVERIFY(idle.back()->waitConnected());
        }
        QVERIFY(idle[0]->waitClosed(patience));

        EventClient member(m_port, 1);
        QVERIFY(member.waitConnected());
        member.subscribe(memberId(), {roomId});
        QVERIFY(pumpUntil([&] { return service()->isLiveSubscriber(memberId(), roomId); }, patience));
        // The member's socket counted while it had no session: the next oldest went for it.
        QVERIFY(idle[1]->waitClosed(patience));
        // The member's arrival made three sockets without a session again, so idle[1] went and
        // idle[2] remained.
        QCOMPARE(idle[2]->socket.state(), QAbstractSocket::ConnectedState);
        // Holding a session, it no longer counts.
        EventClient next(m_port, 2);
        QVERIFY(next.waitConnected());
        // The post and its frame give the owner time to act, so the state check that follows does
        // not merely come too early.
        QCOMPARE(call("POST", root + "/rooms/" + roomId.toUtf8() + "/messages", messageBody(roomId, newId(), memberId()))->status, 200);
        QVERIFY(member.waitFrames(1));
        QCOMPARE(idle[2]->socket.state(), QAbstractSocket::ConnectedState);
    }

    // Posts that arrive together, and a profile change among them (an event made without the
    // store's commit of a message), reach a member in the room's order without a gap; a post
    // refused within the commit sends nothing; each poster's answer is the event the member got.
    void eventsLeaveInTheRoomsOrder()
    {
        const QString roomId = defaultRoom();
        EventClient member(m_port, 1);
        subscribeMember(roomId, member);
        // subscribeMember checks this too, but a QVERIFY that fails inside a helper ends just the
        // helper. Checking again here stops the test itself.
        QVERIFY(service()->isLiveSubscriber(memberId(), roomId));

        const QByteArray path = root + "/rooms/" + roomId.toUtf8() + "/messages";
        constexpr int requests = 30;
        constexpr int profileAt = requests / 2;
        // A stranger, whose post the commit itself refuses.
        constexpr int strangerAt = 5;
        std::vector<std::unique_ptr<RawHttpClient>> clients;
        // Requests are sent without reading answers. Number 15 is the profile change, number 5 the
        // stranger's post, and the other 28 are messages from the member.
        for (int i = 0; i < requests; ++i) {
            const int identity = i == strangerAt ? 2 : 1;
            auto client = std::make_unique<RawHttpClient>(m_port, true, identity);
            QVERIFY(client->connect());
            QByteArray request;
            if (i == profileAt) {
                Json profile = Json::object();
                profile["peerId"] = toJson(memberId());
                profile["alias"] = "Renamed";
                const QByteArray body = serializeJson(profile);
                request = "PUT " + root + "/rooms/" + roomId.toUtf8() + "/members/profile HTTP/1.1\r\nHost: x\r\n"
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            } else {
                // The stranger names its own fingerprint, so the claim agrees with the certificate
                // and the refusal is about membership.
                const QByteArray body =
                    messageBody(roomId, newId(), testTlsPair(identity).fingerprint, QString::number(i));
                request = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\n\r\n" + body;
            }
            client->send(request);
            clients.push_back(std::move(client));
        }
        // Maps each message id to the event id its poster was given, for comparison with the
        // frames the member received.
        QHash<QString, QString> answered;
        for (int i = 0; i < requests; ++i) {
            const auto response = clients[size_t(i)]->readResponse(false, patience);
            QVERIFY(response);
            QCOMPARE(response->status, i == strangerAt ? 403 : 200);
            if (i != profileAt && i != strangerAt)
                answered.insert(jsonText(bodyOf(response)["payload"]["messageId"]), jsonText(bodyOf(response)["eventId"]));
        }
        // Thirty requests less the refused one leave 29 events, with the numbers 2 to 30.
        constexpr int events = requests - 1;
        QVERIFY(member.waitFrames(events));
        // One more post: nothing else came before its frame.
        QCOMPARE(call("POST", path, messageBody(roomId, newId(), memberId(), u"last"_s))->status, 200);
        // The frame count must be exactly 30 with this last post. A stray frame for the stranger,
        // or one sent twice, would have arrived before it and raised the count.
        QVERIFY(member.waitFrames(events + 1));
        QCOMPARE(member.frames.size(), qsizetype(events + 1));
        int profiles = 0;
        for (qsizetype i = 0; i < events; ++i) {
            const Json &frame = member.frames[i];
            // 1 went to memberJoined.
            QCOMPARE(frame["roomSeq"].get<qint64>(), 2 + i);
            if (jsonText(frame["type"]) == u"memberProfileUpdated"_s) {
                ++profiles;
                continue;
            }
            // Profile events have no message id to look up and were skipped above. For a message,
            // the broadcast and the poster's answer must be one event and not two with the same
            // content.
            QCOMPARE(jsonText(frame["eventId"]), answered.value(jsonText(frame["payload"]["messageId"])));
        }
        QCOMPARE(profiles, 1);
    }

    // A member that takes no frames is cut off once a few MiB wait for it, and then finds every
    // message through the events route.
    void memberThatDoesNotReadCatchesUp()
    {
        const QString roomId = defaultRoom();
        EventClient member(m_port, 1);
        subscribeMember(roomId, member);
        QVERIFY(service()->isLiveSubscriber(memberId(), roomId));
        // With a read buffer of 4 KiB the client takes in very little of frames that carry 128 KiB
        // of text, so the data piles up on the owner's side.
        member.socket.setReadBufferSize(4096);
        const LogCapture log;
        const QString text(128 * 1024, u'x');
        // Far more than the kernel's buffers and the limit together.
        constexpr int most = 400;
        int posted = 0;
        for (; posted < most && service()->isLiveSubscriber(memberId(), roomId); ++posted)
            QCOMPARE(call("POST", root + "/rooms/" + roomId.toUtf8() + "/messages", messageBody(roomId, newId(), memberId(), text))->status, 200);
        QVERIFY2(posted < most, "the member was never cut off");
        // Exactly one warning: the cut-off is reported once, not again for each message posted
        // around it.
        QVERIFY(pumpUntil([&] { return log.count(u"GroupRoomService"_s, u"Broadcast to "_s + memberId() + u" failed"_s, QtWarningMsg) == 1; }, patience));
        // The history from 0 also holds the join's event, so just the created messages are
        // counted. They must match the posts that got a 200, including those the member's socket
        // did not receive.
        const Json events = bodyOf(call("GET", root + "/rooms/" + roomId.toUtf8() + "/events?since=0"));
        qsizetype messages = 0;
        for (const Json &event : events)
            messages += jsonText(event["type"]) == u"messageCreated"_s ? 1 : 0;
        QCOMPARE(messages, qsizetype(posted));
    }

    // A removed member that answers nothing, not even the close, does not hold the room lock.
    void removalCutsOffASilentMember()
    {
        GroupRoomLimits limits;
        // Bounds how long the owner waits for a peer to answer the close, so that the removal ends
        // soon in the test.
        limits.socketClose = std::chrono::milliseconds(200);
        restart(limits);
        const QString roomId = defaultRoom();
        joinMember(roomId);
        // QWebSocket would answer the closing handshake by itself. A raw connection that does the
        // upgrade by hand stays silent, which is the case wanted here.
        RawHttpClient silent(m_port, true, 1);
        QVERIFY(silent.connect());
        silent.send("GET /api/kelmarin/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n");
        QByteArray head;
        // The answer may come in pieces, so they are gathered until the blank line that ends the
        // head. The first frame may be sent only after the 101 status.
        QVERIFY(pumpUntil([&] {
            head += silent.socket().readAll();
            return head.contains("\r\n\r\n");
        }));
        QVERIFY(head.startsWith("HTTP/1.1 101"));
        Json frame = Json::object();
        frame["peerId"] = toJson(memberId());
        frame["subscribe"] = Json::array({toJson(roomId)});
        // From here on the client sends nothing more, so the owner's close frame gets no reply.
        silent.send(maskedTextFrame(serializeJson(frame)));
        QVERIFY(pumpUntil([&] { return service()->isLiveSubscriber(memberId(), roomId); }));

        // Has to finish although the client does not take part; the connection is then dropped
        // from the owner's side.
        awaitResult(service()->removeMemberLocal(memberId(), roomId));
        QVERIFY(silent.waitClosed());
        QVERIFY(!service()->isLiveSubscriber(memberId(), roomId));
    }

    void leaveClosesTheLastRoomsSocket()
    {
        const QString roomId = defaultRoom();
        joinMember(roomId);
        EventClient client(m_port, 1);
        QVERIFY(client.waitConnected());
        client.subscribe(memberId(), {roomId});
        QVERIFY(pumpUntil([&] { return service()->isLiveSubscriber(memberId(), roomId); }));
        Json body = Json::object();
        body["peerId"] = toJson(memberId());
        const auto left = call("POST", root + "/rooms/" + roomId.toUtf8() + "/leave", serializeJson(body));
        QCOMPARE(left->status, 200);
        // This was the one room the socket was subscribed to, so no session is left on it.
        QVERIFY(client.waitClosed());
        // The member learns of its leaving from the answer to its own request; no event about it
        // is sent to its socket.
        QVERIFY(client.frames.isEmpty());
        const auto members = awaitResult(db()->getMembers(roomId));
        // The row is kept and marked as removed instead of being deleted.
        QVERIFY(std::any_of(members.begin(), members.end(), [&](const RoomMember &m) {
            return m.peerId == memberId() && m.memberStatus == MemberStatus::Removed;
        }));
    }

    // After an alias change the old service's sockets close; a new subscription gets the next
    // message from the new service.
    void aliasChangeMovesSessions()
    {
        const QString roomId = defaultRoom();
        joinMember(roomId);
        EventClient before(m_port, 1);
        QVERIFY(before.waitConnected());
        before.subscribe(memberId(), {roomId});
        QVERIFY(pumpUntil([&] { return service()->isLiveSubscriber(memberId(), roomId); }));

        // A copy, so m_settings keeps the alias it had.
        SettingsState renamed = m_settings;
        renamed.alias = u"Renamed"_s;
        m_container->set(testSettingsProvider, renamed);
        // The same container now yields a server for the changed settings, without restart: the
        // store stays open and the member's place in the room is kept.
        const auto server = startServer(*m_container);
        QVERIFY(server);
        QVERIFY(before.waitClosed());

        EventClient after(quint16(server->port), 1);
        QVERIFY(after.waitConnected());
        after.subscribe(memberId(), {roomId});
        // service() is read anew in each poll, so this asks the service now in place and not the
        // one that held the earlier socket.
        QVERIFY(pumpUntil([&] { return service()->isLiveSubscriber(memberId(), roomId); }));
        // call uses m_port, so it has to point at the new server before the post below.
        m_port = quint16(server->port);
        QCOMPARE(call("POST", root + "/rooms/" + roomId.toUtf8() + "/messages",
                      messageBody(roomId, newId(), memberId()))->status, 200);
        QVERIFY(after.waitFrames(1));
        QCOMPARE(jsonText(after.frames[0]["type"]), u"messageCreated"_s);
    }

    void profileAndDedupe_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        // A free name stays as it is, and a taken one gets the first free number from 2. A name
        // that already ends in a number counts on from it: with (2) and (3) taken, "Laptop(2)"
        // becomes "Laptop(4)". A blank before the bracket is kept.
        QTest::newRow("free") << u"Laptop"_s << QStringList{u"Desk"_s} << u"Laptop"_s;
        QTest::newRow("taken") << u"Laptop"_s << QStringList{u"Laptop"_s} << u"Laptop(2)"_s;
        QTest::newRow("numbered") << u"Laptop(2)"_s << QStringList{u"Laptop(2)"_s, u"Laptop(3)"_s} << u"Laptop(4)"_s;
        QTest::newRow("blank before") << u"Laptop (7)"_s << QStringList{u"Laptop (7)"_s} << u"Laptop (8)"_s;
        // The number is too big for a 64-bit integer, so it cannot be counted up, and the expected
        // name starts again at 2.
        QTest::newRow("huge number") << u"A(99999999999999999999)"_s << QStringList{u"A(99999999999999999999)"_s}
                                     << u"A(2)"_s;
        // An empty alias comes back empty even though it is in the taken list.
        QTest::newRow("empty") << QString() << QStringList{QString()} << QString();
    }
    void profileAndDedupe()
    {
        QFETCH(QString, alias);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QCOMPARE(dedupeAlias(alias, taken), expected);
    }

    // A profile update in another owner's room is refused before anything is written.
    void foreignRoomProfileUnchanged()
    {
        const QString roomId = newId();
        // The room belongs to another peer and this device holds it as a member. The rows go in
        // directly, since the owner's routes would not make such a room.
        auto room = RoomsCompanion::insert(roomId, u"SOMEONE"_s, 1, LocalRole::Member);
        room.name = u"Theirs"_s;
        awaitResult(db()->upsertRoom(room));
        auto row = RoomMembersCompanion::insert(roomId, memberId(), MemberRole::Member, 1);
        row.alias = u"Old"_s;
        awaitResult(db()->upsertMember(row));
        Json body = Json::object();
        body["peerId"] = toJson(memberId());
        body["alias"] = "New";
        const auto answer = call("PUT", root + "/rooms/" + roomId.toUtf8() + "/members/profile", serializeJson(body));
        QCOMPARE(answer->status, 400);
        // The status alone would not show a write made before the refusal, so the stored alias is
        // read as well.
        QCOMPARE(awaitResult(db()->getMembers(roomId)).first().alias, u"Old"_s);
    }
    // Three files: the last upload commits; a short body fails and the same token passes later.
    void attachmentsCommitOnTheLastUpload()
    {
        const QString roomId = defaultRoom();
        joinMember(roomId);
        EventClient events(m_port, 1);
        QVERIFY(events.waitConnected());
        events.subscribe(memberId(), {roomId});
        QVERIFY(pumpUntil([&] { return service()->isLiveSubscriber(memberId(), roomId); }));

        // The middle file is much larger than the others, so its upload has progress worth
        // reporting.
        const QList<QByteArray> contents{"first file", QByteArray(300'000, 'x'), "third"};
        QList<RoomAttachmentDto> files;
        for (const QByteArray &bytes : contents)
            files << fileOf(newId(), bytes);
        const QString messageId = newId();
        const auto prepared = prepare(roomId, messageId, files);
        QCOMPARE(prepared->status, 200);
        const Json tokens = bodyOf(prepared)["uploadTokens"];
        QCOMPARE(tokens.size(), 3u);
        const auto token = [&](int i) { return jsonText(tokens[files[i].attachmentId.toStdString()]); };
        // The message is in the store as soon as it is prepared, marked as sending, and its files
        // cannot be downloaded before they have arrived.
        QCOMPARE(awaitResult(db()->getMessage(roomId, messageId))->sendState, MessageSendState::Sending);
        QCOMPARE(awaitResult(db()->getAttachment(roomId, files[0].attachmentId))->fileName, u"photo.jpg"_s);
        QCOMPARE(download(roomId, files[0].attachmentId)->status, 404);

        // A token is tied to its attachment: the second file's token does not open the first.
        QCOMPARE(upload(roomId, files[0].attachmentId, token(1), contents[0])->status, 403);
        // The request is complete in itself, with a length that fits the shorter body. What fails
        // is the comparison with the size and hash declared in the manifest.
        const auto shortBody = upload(roomId, files[0].attachmentId, token(0), contents[0].chopped(1));
        QCOMPARE(shortBody->status, 400);
        QCOMPARE(jsonText(bodyOf(shortBody)["message"]), u"Attachment verification failed"_s);
        QCOMPARE(awaitResult(db()->getAttachment(roomId, files[0].attachmentId))->transferState,
                 AttachmentTransferState::Failed);
        QCOMPARE(awaitResult(db()->getMessage(roomId, messageId))->sendState, MessageSendState::Failed);
        const QString folder = roomCacheFolder(roomId);
        // Part files begin with a dot, so hidden files have to be listed too, or a leftover would
        // go unseen.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());

        QList<AttachmentTransferProgress> received;
        // Connected after the failed try, so the list holds just the reports of the two uploads
        // that follow. The lambda refers to a local list while the service outlives this function,
        // hence the disconnect further down.
        const auto watching = connect(service().get(), &GroupRoomService::uploadProgress, this,
                                      [&](const AttachmentTransferProgress &p) { received << p; });
        // The failure did not use up the token. The answer is 204 while other files are still
        // awaited.
        QCOMPARE(upload(roomId, files[0].attachmentId, token(0), contents[0])->status, 204);
        QCOMPARE(upload(roomId, files[1].attachmentId, token(1), contents[1])->status, 204);
        // The owner reports the bytes received of the declared size, the last report at the total.
        QVERIFY(!received.isEmpty());
        QCOMPARE(received.last().roomId, roomId);
        QCOMPARE(received.last().attachmentId, files[1].attachmentId);
        QCOMPARE(received.last().transferredBytes, qint64(contents[1].size()));
        QCOMPARE(received.last().totalBytes, qint64(contents[1].size()));
        disconnect(watching);
        const auto last = upload(roomId, files[2].attachmentId, token(2), contents[2]);
        // The upload that completes the set is answered with the event itself. It is also the
        // first frame on the socket, so nothing was broadcast for the files before it.
        QCOMPARE(last->status, 200);
        const Json event = bodyOf(last);
        QCOMPARE(jsonText(event["type"]), u"messageCreated"_s);
        QCOMPARE(RoomMessageDto::fromJson(event["payload"]).attachments, files);
        QVERIFY(events.waitFrames(1));
        QCOMPARE(events.frames[0]["roomSeq"], event["roomSeq"]);
        QCOMPARE(awaitResult(db()->getMessage(roomId, messageId))->sendState, MessageSendState::Committed);
        // A used token has ended.
        QCOMPARE(upload(roomId, files[2].attachmentId, token(2), contents[2])->status, 403);

        const QString cached = folder + u'/' + files[1].attachmentId + u"_photo.jpg"_s;
        QCOMPARE(awaitResult(db()->getAttachment(roomId, files[1].attachmentId))->ownerCachePath, cached);
        const auto fetched = download(roomId, files[1].attachmentId);
        QCOMPARE(fetched->status, 200);
        QCOMPARE(fetched->body, contents[1]);
        QCOMPARE(fetched->header("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(fetched->header("content-disposition"), QByteArray("attachment; filename*=UTF-8''photo.jpg"));
        // With the cached copy deleted behind the owner's back, the row in the store still says
        // the file exists. The answer is then a 404 with its own message, not an empty file.
        QVERIFY(QFile::remove(cached));
        const auto gone = download(roomId, files[1].attachmentId);
        QCOMPARE(gone->status, 404);
        QCOMPARE(jsonText(bodyOf(gone)["message"]), u"Attachment cache missing"_s);
    }

    void invalidManifests_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString invalid = u"Invalid attachment manifest"_s;
        // Each refusal sits next to its limit: 100 files pass and 101 do not, and the largest size
        // passes while one byte more is refused.
        QTest::newRow("100 files") << u"100"_s << 200 << QString();
        QTest::newRow("101 files") << u"101"_s << 400 << invalid;
        QTest::newRow("no files") << u"0"_s << 400 << invalid;
        QTest::newRow("traversing id") << u"traversing"_s << 400 << invalid;
        QTest::newRow("empty id") << u"empty"_s << 400 << invalid;
        QTest::newRow("repeated id") << u"repeated"_s << 400 << invalid;
        QTest::newRow("id of another message") << u"taken"_s << 400 << invalid;
        QTest::newRow("largest size") << u"largest"_s << 200 << QString();
        QTest::newRow("too large") << u"too large"_s << 400 << u"Attachment is too large"_s;
        QTest::newRow("negative size") << u"negative"_s << 400 << u"Attachment is too large"_s;
    }
    void invalidManifests()
    {
        QFETCH(QString, variant);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString roomId = defaultRoom();
        joinMember(roomId);
        const QString other = newId();
        const RoomAttachmentDto otherFile = fileOf(newId(), "other");
        // A second message is prepared first, so that the "taken" row has a real attachment id to
        // collide with and the end of the test can see whether that one was harmed.
        QCOMPARE(prepare(roomId, other, {otherFile})->status, 200);

        // The rows that change an entry use two files. The first stays valid, so a refusal shows
        // that one bad entry rejects the whole manifest.
        const int count = variant == u"100"_s ? 100 : variant == u"101"_s ? 101 : variant == u"0"_s ? 0 : 2;
        QList<RoomAttachmentDto> files;
        for (int i = 0; i < count; ++i)
            files << fileOf(newId(), "bytes");
        if (variant == u"traversing"_s)
            files[1].attachmentId = u"../../x"_s;
        else if (variant == u"empty"_s)
            files[1].attachmentId = QString();
        else if (variant == u"repeated"_s)
            files[1].attachmentId = files[0].attachmentId;
        else if (variant == u"taken"_s)
            files[1].attachmentId = otherFile.attachmentId;
        else if (variant == u"largest"_s)
            files[1].size = qint64(10) << 30;
        else if (variant == u"too large"_s)
            files[1].size = (qint64(10) << 30) + 1;
        else if (variant == u"negative"_s)
            files[1].size = -1;
        const QString messageId = newId();
        const auto answer = prepare(roomId, messageId, files);
        QCOMPARE(answer->status, status);
        if (status == 200) {
            // One token for each file of the manifest.
            QCOMPARE(bodyOf(answer)["uploadTokens"].size(), size_t(count));
            return;
        }
        QCOMPARE(jsonText(bodyOf(answer)["message"]), message);
        // A refused manifest must leave no message behind, not even for its valid first file.
        QVERIFY(!awaitResult(db()->getMessage(roomId, messageId)));
        // The other message's attachment and token are untouched.
        QCOMPARE(awaitResult(db()->getAttachment(roomId, otherFile.attachmentId))->messageId, other);
        QVERIFY(!QFileInfo::exists(roomCacheFolder(roomId) + u"/../../x"_s));
    }

    // The manifest's ids become paths; an upload naming another form is refused.
    void uploadRefusesPathLikeIds()
    {
        const QString roomId = defaultRoom();
        const auto answer = upload(roomId, u"../../x"_s, newId(), "bytes");
        // The form of the id is checked first: the made-up token is not what this refusal is
        // about. With a well-formed id and an empty token the answer is 403 instead.
        QCOMPARE(answer->status, 400);
        QCOMPARE(jsonText(bodyOf(answer)["message"]), u"Missing upload parameters"_s);
        QCOMPARE(upload(roomId, newId(), QString(), "bytes")->status, 403);
    }

    // A member resending a message whose uploads did not finish gets new tokens.
    void resentPrepareStartsOver()
    {
        const QByteArray bytes = "resent";
        const RoomAttachmentDto file = fileOf(newId(), bytes);
        const QString messageId = newId();
        const auto [roomId, oldToken] = preparedFile(file, messageId);
        QVERIFY(!oldToken.isEmpty());
        // "wrong!" has six bytes like "resent", so the size agrees and it is the hash that refuses
        // it.
        QCOMPARE(upload(roomId, file.attachmentId, oldToken, "wrong!")->status, 400);
        const auto again = prepare(roomId, messageId, {file});
        QCOMPARE(again->status, 200);
        const QString newToken = jsonText(bodyOf(again)["uploadTokens"][file.attachmentId.toStdString()]);
        QVERIFY(newToken != oldToken);
        // The failed state is cleared by the new prepare, and the old token ends with it.
        QCOMPARE(awaitResult(db()->getAttachment(roomId, file.attachmentId))->transferState,
                 AttachmentTransferState::Uploading);
        QCOMPARE(upload(roomId, file.attachmentId, oldToken, bytes)->status, 403);
        // Other attachment ids are another message.
        const auto different = prepare(roomId, messageId, {fileOf(newId(), bytes)});
        QCOMPARE(different->status, 409);
        QCOMPARE(upload(roomId, file.attachmentId, newToken, bytes)->status, 200);
        QCOMPARE(prepare(roomId, messageId, {file})->status, 409);
    }

    // A room whose copy this device holds as a member is not prepared here.
    void prepareNeedsAnOwnedRoom()
    {
        const QString roomId = newId();
        auto room = RoomsCompanion::insert(roomId, u"SOMEONE"_s, 1, LocalRole::Member);
        room.name = u"Theirs"_s;
        awaitResult(db()->upsertRoom(room));
        // The member is in the room, so the refusal comes from the missing ownership and not from
        // missing membership.
        awaitResult(db()->upsertMember(RoomMembersCompanion::insert(roomId, memberId(), MemberRole::Member, 1)));
        const auto answer = prepare(roomId, newId(), {fileOf(newId(), "x")});
        QCOMPARE(answer->status, 403);
        QCOMPARE(jsonText(bodyOf(answer)["message"]), u"Owner state for room "_s + roomId + u" is not loaded"_s);
    }

    void uploadNamesAndTypes_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<bool>("upperCaseHash");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        // 80 characters of three UTF-8 bytes each plus ".txt" make 244 bytes. With the 36
        // characters of the attachment id and an underscore in front that is 281, over the 255
        // checked below, so the cached name has to be shortened.
        QTest::newRow("long name") << QString(80, QChar(0x6587)) + u".txt"_s << u"text/plain"_s << false << 200
                                   << QByteArray("text/plain");
        // Sent back as it is, the line break would start a new header, so the download is expected
        // to use the general type instead.
        QTest::newRow("mime with a line break") << u"a.bin"_s << u"text/plain\r\nX-Evil: 1"_s << false << 200
                                                << QByteArray("application/octet-stream");
        // The hash is compared as written, so the right digest in upper case fails verification.
        QTest::newRow("upper-case hash") << u"a.bin"_s << u"text/plain"_s << true << 400 << QByteArray();
    }
    void uploadNamesAndTypes()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, mime);
        QFETCH(bool, upperCaseHash);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        const QByteArray bytes = "content";
        RoomAttachmentDto file = fileOf(newId(), bytes, fileName);
        file.mime = mime;
        if (upperCaseHash)
            file.sha256 = file.sha256.toUpper();
        // The file is changed before this call, because the manifest fixes the name, type and hash
        // that the upload is held to.
        const auto [roomId, token] = preparedFile(file);
        const auto answer = upload(roomId, file.attachmentId, token, bytes);
        QCOMPARE(answer->status, status);
        if (status != 200)
            return;
        const auto row = awaitResult(db()->getAttachment(roomId, file.attachmentId));
        // Shortening applies to the cached file alone; the row keeps the full name.
        QCOMPARE(row->fileName, fileName);
        QVERIFY(QFile::encodeName(QFileInfo(*row->ownerCachePath).fileName()).size() <= 255);
        // The second half lets the rows without a .txt name pass; the long name must keep its
        // ending after the cut.
        QVERIFY(row->ownerCachePath->endsWith(u".txt"_s) || !fileName.endsWith(u".txt"_s));
        const auto fetched = download(roomId, file.attachmentId);
        QCOMPARE(fetched->status, 200);
        QCOMPARE(fetched->header("content-type"), contentType);
        QCOMPARE(fetched->body, bytes);
    }

    // A second upload of an attachment while the first runs is refused and changes nothing.
    void secondUploadWhileOneRuns()
    {
        const QByteArray bytes(200'000, 'y');
        const RoomAttachmentDto file = fileOf(newId(), bytes);
        const auto [roomId, token] = preparedFile(file);
        RawHttpClient first(m_port, true, 1);
        QVERIFY(first.connect());
        // Declares 200,000 bytes and sends 1000, so the upload stays open until the rest follows.
        first.send("POST " + attachmentsPath(roomId) + "/upload?attachmentId=" + file.attachmentId.toUtf8()
                   + "&token=" + token.toUtf8() + " HTTP/1.1\r\nHost: x\r\nContent-Length: "
                   + QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes.left(1000));
        const QDir folder(roomCacheFolder(roomId));
        // The part file shows that the first upload is running. Without this wait the second
        // request could get there first and be accepted.
        QVERIFY(pumpUntil([&] { return !folder.entryList(QDir::Files | QDir::Hidden).isEmpty(); }));
        // A wrong token is refused as such even during an upload; the 409 is given only to a
        // holder of the right one.
        QCOMPARE(upload(roomId, file.attachmentId, newId(), bytes)->status, 403);
        const auto second = upload(roomId, file.attachmentId, token, bytes);
        QCOMPARE(second->status, 409);
        QCOMPARE(jsonText(bodyOf(second)["message"]), u"Upload already in progress"_s);
        // The first upload finishes normally, which shows that the refused ones did not touch its
        // part file.
        first.send(bytes.mid(1000));
        const auto done = first.readResponse();
        QVERIFY(done);
        QCOMPARE(done->status, 200);
    }
    // An upload is received as "." + attachment id + ".part"; a try cut short leaves it, and the
    // next upload of the attachment starts that file afresh.
    void uploadWritesItsPartFileAndTheNextOneOverwritesIt()
    {
        const QByteArray bytes(200'000, 'p');
        const RoomAttachmentDto file = fileOf(newId(), bytes);
        const auto [roomId, token] = preparedFile(file);
        const QString part = roomCacheFolder(roomId) + u"/."_s + file.attachmentId + u".part"_s;
        {
            RawHttpClient cut(m_port, true, 1);
            QVERIFY(cut.connect());
            cut.send("POST " + attachmentsPath(roomId) + "/upload?attachmentId=" + file.attachmentId.toUtf8()
                     + "&token=" + token.toUtf8() + " HTTP/1.1\r\nHost: x\r\nContent-Length: "
                     + QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes.left(1000));
            QVERIFY(pumpUntil([&] { return QFileInfo::exists(part); }));
            QCOMPARE(QDir(roomCacheFolder(roomId)).entryList(QDir::Files | QDir::Hidden),
                     QStringList{u"."_s + file.attachmentId + u".part"_s});
            // Has to be registered before the connection is cut, because the owner logs the
            // failure as soon as it notices.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Upload attachment .* failed"_s));
            cut.socket().abort();
        }
        // The failed state marks the end of the first try. An upload sent earlier could still be
        // refused as already in progress.
        QVERIFY(pumpUntil([&] {
            return awaitResult(db()->getAttachment(roomId, file.attachmentId))->transferState
                == AttachmentTransferState::Failed;
        }));
        // What a killed owner would have left: longer than the upload that follows.
        QFile left(part);
        QVERIFY(left.open(QIODevice::WriteOnly));
        // The leftover has 300,000 bytes and the upload 200,000, so writing over it without
        // truncating would leave 100,000 old bytes at the end and spoil the comparison below.
        left.write(QByteArray(300'000, 'x'));
        left.close();
        QCOMPARE(upload(roomId, file.attachmentId, token, bytes)->status, 200);
        // The part file is gone after success, and the content is found under the attachment's
        // cache name.
        QVERIFY(!QFileInfo::exists(part));
        QFile cached(roomCacheFolder(roomId) + u'/' + file.attachmentId + u"_photo.jpg"_s);
        QVERIFY(cached.open(QIODevice::ReadOnly));
        QCOMPARE(cached.readAll(), bytes);
    }

    // This device's own files are copied into the cache and committed at once.
    void localFilesCommitAtOnce()
    {
        const QString roomId = defaultRoom();
        joinMember(roomId);
        const QByteArray bytes(3'000'000, 'z');
        const QString picked = m_env->filePath(u"picked.bin"_s);
        QFile file(picked);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        const RoomAttachmentDto present = fileOf(newId(), bytes, u"dir/picked.bin"_s);
        const RoomAttachmentDto missing = fileOf(newId(), "none");
        RoomMessageDto message{roomId, newId(), ownerId(), 1700000000000, RoomMessageKind::files, QString(), {present, missing}};
        // Maps attachment ids to paths on this device. The second attachment is left out on
        // purpose.
        QHash<QString, QString> files{{present.attachmentId, picked}};
        QList<qint64> copied;
        const auto progress = [&](const QString &, qint64 done) { copied << done; };
        // One file without a path fails the whole call with a StateError, although the other could
        // have been copied, and the message must not appear in the store.
        QVERIFY_THROWS_EXCEPTION(StateError, awaitResult(service()->commitLocalFiles(files, message, progress)));
        QVERIFY(!awaitResult(db()->getMessage(roomId, message.messageId)));

        // The message keeps its id, so this also shows that the failed try did not use it up.
        message.attachments = {present};
        // Drops reports from the first try, which may have copied the present file already.
        copied.clear();
        const auto event = awaitResult(service()->commitLocalFiles(files, message, progress));
        QVERIFY(event);
        QCOMPARE(copied.last(), bytes.size());
        const auto row = awaitResult(db()->getAttachment(roomId, present.attachmentId));
        QCOMPARE(row->transferState, AttachmentTransferState::Ready);
        // The row keeps both places: the picked file where it lies, and the copy in the cache from
        // which members are served.
        QCOMPARE(row->localPath, picked);
        QCOMPARE(row->ownerCachePath, roomCacheFolder(roomId) + u'/' + present.attachmentId + u"_picked.bin"_s);
        QCOMPARE(download(roomId, present.attachmentId)->body, bytes);
        // Committing the same message again gives no event, as a repeated post over the network
        // does.
        QVERIFY(!awaitResult(service()->commitLocalFiles(files, message, progress)));
    }
};

// Runs the tests with an event loop but no GUI. The moc include has to follow at the end because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRoomOwner)
#include "tst_roomowner.moc"
