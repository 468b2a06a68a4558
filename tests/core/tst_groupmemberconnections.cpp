#include "memberfixture.h"
#include "support/logcapture.h"

#include <qcoro/qcorosignal.h>

#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

// Owner connections and sync against a fake owner over HTTPS on loopback.
class TestGroupMemberConnections : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectsPinnedAndSubscribes();
    void refusesAnOwnerWithAnotherCertificate();
    void appliesOnlyEventsOfTheRightOwnerAndRoom();
    void catchUpStopsAtAFailingEvent();
    void catchUpKeepsWhatAppliedBeforeAFailure_data();
    void catchUpKeepsWhatAppliedBeforeAFailure();
    void catchUpOfAnyLengthInBatches();
    void liveMessageDuringACatchUp();
    void brokenCatchUpAnswerAppliesNothing_data();
    void brokenCatchUpAnswerAppliesNothing();
    void rosterWithoutThisDeviceLeavesTheRoom();
    void reconnectDelaysGrowAndStartOver();
    void followsAnOwnerThatMoves();
    void subscribesAgainWithTheSameRooms();
    void refusedConnectionSaysSo();
};

namespace {

const QString roomA = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
const QString roomB = u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s;

QList<int> reconnectSeconds(const LogCapture &logs, const QString &peerId)
{
    static const QRegularExpression pattern(u"^Reconnecting to (\\w+) in (\\d+)s \\(attempt (\\d+)\\)$"_s);
    QList<int> seconds;
    for (const auto &line : logs.lines()) {
        const auto match = pattern.match(line.text);
        if (line.logger == u"GroupMemberService" && match.hasMatch() && match.captured(1) == peerId)
            seconds.append(match.captured(2).toInt());
    }
    return seconds;
}

} // namespace

void TestGroupMemberConnections::connectsPinnedAndSubscribes()
{
    FakeOwner owner(1);
    MemberFixture member;
    MemberFixture::serveRoom(owner);
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);

    awaitResult(member.service->restoreConnections());
    QCOMPARE(owner.socketFingerprints(), (QList<std::optional<QString>>{MemberFixture::localPeerId()}));
    QTRY_COMPARE(owner.subscribeFrames().size(), 2);
    // One frame after the connect, one from the room's connect request.
    for (const Json &frame : owner.subscribeFrames())
        QCOMPARE(frame.dump(), Json({{"peerId", utf8(MemberFixture::localPeerId())}, {"alias", "Member"},
                                     {"subscribe", Json::array({utf8(roomA)})}})
                                   .dump());
    QVERIFY(member.service->hasActiveOwnerConnection(owner.fingerprint()));
    // Every REST call presented this device's certificate too.
    for (const auto &request : owner.requests())
        QCOMPARE(request.clientFingerprint, std::optional<QString>(MemberFixture::localPeerId()));
    QCOMPARE(member.rows("SELECT member_status FROM room_members WHERE room_id = ? AND peer_id = ?",
                         {"member_status"}, {roomA, owner.fingerprint()}),
             QStringList{u"online"_s});
}

void TestGroupMemberConnections::refusesAnOwnerWithAnotherCertificate()
{
    LogCapture logs;
    FakeOwner owner(1);
    MemberFixture member;
    MemberFixture::serveRoom(owner);
    // The stored owner is identity 2; the device answering at its address is identity 1.
    member.storeMemberRoom(roomA, testTlsPair(2).fingerprint, owner.port(), true);

    awaitResult(member.service->restoreConnections());
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"Restore connection for "_s + roomA + u" failed"_s), 1);
    QVERIFY(owner.socketFingerprints().isEmpty());
    QVERIFY(owner.subscribeFrames().isEmpty());
    QVERIFY(owner.requests().isEmpty());
    QVERIFY(!member.service->hasActiveOwnerConnection(testTlsPair(2).fingerprint));
}

void TestGroupMemberConnections::appliesOnlyEventsOfTheRightOwnerAndRoom()
{
    FakeOwner owner(1);
    MemberFixture member;
    MemberFixture::serveRoom(owner);
    const QString ownerId = owner.fingerprint();
    const QString otherOwner = testTlsPair(2).fingerprint;
    member.storeMemberRoom(roomA, ownerId, owner.port(), true);
    // Room B belongs to another owner whose endpoint is not stored, so it is not connected.
    awaitResult(member.db->upsertRoom(RoomsCompanion::insert(roomB, otherOwner, 1, LocalRole::Member)));
    awaitResult(member.service->restoreConnections());
    QTRY_COMPARE(owner.subscribeFrames().size(), 2);

    // A frame for a room this connection does not carry, one that claims another owner, one
    // for room B naming B's owner, and then a good one.
    owner.sendEvent(eventJson(roomB, otherOwner, 1, "messageCreated", messageJson(roomB, u"b1"_s, u"X"_s, u"x"_s)));
    owner.sendEvent(eventJson(roomA, otherOwner, 2, "messageCreated", messageJson(roomA, u"a2"_s, u"X"_s, u"x"_s)));
    owner.sendFrame("not json");
    owner.sendEvent(eventJson(roomA, ownerId, 1, "messageCreated", messageJson(roomA, u"a1"_s, u"X"_s, u"hi"_s)));
    QTRY_COMPARE(member.messages(roomA), QStringList{u"a1|1|committed"_s});
    QTRY_COMPARE(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}),
                 QStringList{u"1"_s});

    // Room A's owner serves, in A's catch-up, an event of room B that names B's owner.
    owner.answerJson("GET", ownerroute::events, 200,
                     Json::array({eventJson(roomB, otherOwner, 5, "messageCreated",
                                            messageJson(roomB, u"b5"_s, u"X"_s, u"x"_s)),
                                  eventJson(roomA, ownerId, 3, "memberJoined",
                                            Json{{"peerId", "NEWPEER"}, {"alias", "New"}})}));
    awaitResult(member.service->refreshRoom(roomA));
    QVERIFY(member.messages(roomB).isEmpty());
    QVERIFY(member.rows("SELECT room_id FROM room_cursors WHERE room_id = ?", {"room_id"}, {roomB}).isEmpty());
    QCOMPARE(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}),
             QStringList{u"3"_s});
}

void TestGroupMemberConnections::catchUpStopsAtAFailingEvent()
{
    LogCapture logs;
    FakeOwner owner(1);
    MemberFixture member;
    const QString ownerId = owner.fingerprint();
    member.storeMemberRoom(roomA, ownerId, owner.port(), true);
    owner.answerJson("GET", ownerroute::events, 200,
                     Json::array({eventJson(roomA, ownerId, 1, "messageCreated", messageJson(roomA, u"m1"_s, u"X"_s, u"1"_s)),
                                  eventJson(roomA, ownerId, 2, "messageCreated", messageJson(roomA, u"m2"_s, u"X"_s, u"2"_s)),
                                  eventJson(roomA, ownerId, 3, "memberJoined", Json{{"peerId", 7}}),
                                  eventJson(roomA, ownerId, 4, "messageCreated", messageJson(roomA, u"m4"_s, u"X"_s, u"4"_s))}));
    awaitResult(member.service->syncHistory(ownerDevice(owner), roomA));
    QCOMPARE(member.messages(roomA), (QStringList{u"m1|1|committed"_s, u"m2|2|committed"_s}));
    QCOMPARE(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}),
             QStringList{u"2"_s});
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"History sync for "_s + roomA + u" failed"_s), 1);
    QCOMPARE(owner.requests("GET", ownerroute::events).first().query,
             (QList<std::pair<QString, QString>>{{u"since"_s, u"0"_s}}));
}

void TestGroupMemberConnections::catchUpKeepsWhatAppliedBeforeAFailure_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("unreadable message") << u"payload"_s;
    QTest::newRow("number held by a stored message") << u"number"_s;
}

// The third of four messages fails: the first two stay applied with the cursor on the second,
// even though all four travel in one batch.
void TestGroupMemberConnections::catchUpKeepsWhatAppliedBeforeAFailure()
{
    QFETCH(QString, failure);
    LogCapture logs;
    FakeOwner owner(1);
    MemberFixture member;
    const QString ownerId = owner.fingerprint();
    member.storeMemberRoom(roomA, ownerId, owner.port(), true);
    Json third = messageJson(roomA, u"m3"_s, u"X"_s, u"3"_s);
    if (failure == u"payload")
        third["kind"] = "nonsense";
    else
        awaitResult(member.db->insertMessageIfAbsent(RoomMessagesCompanion::insert(roomA, u"holder"_s, 3, u"X"_s, 1)));
    owner.answerJson("GET", ownerroute::events, 200,
                     Json::array({eventJson(roomA, ownerId, 1, "messageCreated", messageJson(roomA, u"m1"_s, u"X"_s, u"1"_s)),
                                  eventJson(roomA, ownerId, 2, "messageCreated", messageJson(roomA, u"m2"_s, u"X"_s, u"2"_s)),
                                  eventJson(roomA, ownerId, 3, "messageCreated", third),
                                  eventJson(roomA, ownerId, 4, "messageCreated", messageJson(roomA, u"m4"_s, u"X"_s, u"4"_s))}));
    awaitResult(member.service->syncHistory(ownerDevice(owner), roomA));
    QStringList expected{u"m1|1|committed"_s, u"m2|2|committed"_s};
    if (failure == u"number")
        expected.prepend(u"holder|3|committed"_s);
    QCOMPARE(member.messages(roomA), expected);
    QCOMPARE(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}),
             QStringList{u"2"_s});
    QCOMPARE(member.rows("SELECT latest_seq FROM rooms WHERE room_id = ?", {"latest_seq"}, {roomA}), QStringList{u"2"_s});
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"History sync for "_s + roomA + u" failed"_s), 1);
}

// A history larger than any buffered answer may be (16 MiB) arrives whole, and is applied in a
// few transactions, each one change of the store, not one per message.
void TestGroupMemberConnections::catchUpOfAnyLengthInBatches()
{
    FakeOwner owner(1);
    MemberFixture member;
    const QString ownerId = owner.fingerprint();
    member.storeMemberRoom(roomA, ownerId, owner.port(), true);
    const QString big(64 * 1024, u'x');
    Json events = Json::array();
    const int count = 300;
    for (int seq = 1; seq <= count; ++seq)
        events.push_back(eventJson(roomA, ownerId, seq, "messageCreated",
                                   messageJson(roomA, u"m"_s + QString::number(seq), u"X"_s, big)));
    // A member event inside the run is applied in its place, between two batches.
    events[150] = eventJson(roomA, ownerId, 151, "memberJoined", Json{{"peerId", "NEWPEER"}, {"alias", "New"}});
    owner.answerJson("GET", ownerroute::events, 200, events);
    int changes = 0;
    QObject::connect(member.db.get(), &AppDatabase::rowsTouched, [&] { ++changes; });
    awaitResult(member.service->syncHistory(ownerDevice(owner), roomA));
    QCOMPARE(member.rows("SELECT COUNT(*) AS n FROM room_messages WHERE room_id = ?", {"n"}, {roomA}),
             QStringList{QString::number(count - 1)});
    QCOMPARE(member.rows("SELECT alias FROM room_members WHERE room_id = ? AND peer_id = 'NEWPEER'", {"alias"}, {roomA}),
             QStringList{u"New"_s});
    QCOMPARE(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}),
             QStringList{QString::number(count)});
    QVERIFY2(changes >= 2 && changes <= 4, qPrintable(QString::number(changes)));
}

// A live message that lands while the catch-up answer is on its way is applied at once; the
// catch-up's batches then fill in the messages before it and never move the cursor back.
void TestGroupMemberConnections::liveMessageDuringACatchUp()
{
    FakeOwner owner(1);
    MemberFixture member;
    member.restoreServedRoom(owner, roomA);
    const QString ownerId = owner.fingerprint();
    const int count = 600;
    Json events = Json::array();
    for (int seq = 1; seq <= count; ++seq)
        events.push_back(eventJson(roomA, ownerId, seq, "messageCreated",
                                   messageJson(roomA, u"m"_s + QString::number(seq), u"X"_s, u"x"_s)));
    AppDatabase *db = member.db.get();
    owner.handle("GET", ownerroute::events,
                 [&owner, db, events, ownerId](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
                     owner.sendEvent(eventJson(roomA, ownerId, count + 1, "messageCreated",
                                               messageJson(roomA, u"live"_s, u"X"_s, u"now"_s)));
                     const auto applied = co_await qCoro(db, &AppDatabase::rowsTouched, std::chrono::seconds(60));
                     if (!applied)
                         request.abortConnection();
                     else
                         co_await request.respond(200, serializeJson(events), "application/json");
                 });
    awaitResult(member.service->syncHistory(ownerDevice(owner), roomA));
    QCOMPARE(member.rows("SELECT COUNT(*) AS n FROM room_messages WHERE room_id = ?", {"n"}, {roomA}),
             QStringList{QString::number(count + 1)});
    QCOMPARE(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}),
             QStringList{QString::number(count + 1)});
    QCOMPARE(member.rows("SELECT latest_seq FROM rooms WHERE room_id = ?", {"latest_seq"}, {roomA}),
             QStringList{QString::number(count + 1)});
}

void TestGroupMemberConnections::brokenCatchUpAnswerAppliesNothing_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("chunked body without its last chunk") << true;
    QTest::newRow("body short of its length") << false;
}

// The owner sends a whole-looking array and then drops the connection: the call failed, so not
// even the events that arrived are applied.
void TestGroupMemberConnections::brokenCatchUpAnswerAppliesNothing()
{
    QFETCH(bool, chunked);
    LogCapture logs;
    FakeOwner owner(1);
    MemberFixture member;
    const QString ownerId = owner.fingerprint();
    member.storeMemberRoom(roomA, ownerId, owner.port(), true);
    const QByteArray body = serializeJson(
        Json::array({eventJson(roomA, ownerId, 1, "messageCreated", messageJson(roomA, u"m1"_s, u"X"_s, u"1"_s)),
                     eventJson(roomA, ownerId, 2, "messageCreated", messageJson(roomA, u"m2"_s, u"X"_s, u"2"_s))}));
    owner.handle("GET", ownerroute::events, [body, chunked](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
        auto sent = std::make_shared<bool>(false);
        ChunkSource source = [body, sent]() -> QCoro::Task<std::optional<QByteArray>> {
            if (*sent)
                throw StateError(u"The store failed"_s);
            *sent = true;
            co_return body;
        };
        const std::optional<qint64> length = chunked ? std::nullopt : std::optional<qint64>(body.size() + 100);
        auto answering = request.respondStream(200, {{"Content-Type", "application/json"}}, std::move(source), length);
        co_await std::move(answering);
    });
    awaitResult(member.service->syncHistory(ownerDevice(owner), roomA));
    QVERIFY(member.messages(roomA).isEmpty());
    QVERIFY(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}).isEmpty());
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"History sync for "_s + roomA + u" failed"_s), 1);
}

void TestGroupMemberConnections::rosterWithoutThisDeviceLeavesTheRoom()
{
    FakeOwner owner(1);
    MemberFixture member;
    owner.answer("GET", ownerroute::events, 200, "[]");
    owner.answerJson("GET", ownerroute::members, 200, Json::array({memberJson(owner.fingerprint(), "owner")}));
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    awaitResult(member.service->restoreConnections());
    QCOMPARE(member.rows("SELECT status FROM rooms WHERE room_id = ?", {"status"}, {roomA}), QStringList{u"left"_s});
    // The owner's last room is gone, so is its connection.
    QVERIFY(!member.service->hasActiveOwnerConnection(owner.fingerprint()));
    QVERIFY(!member.service->ownerForRoom(roomA));
}

void TestGroupMemberConnections::reconnectDelaysGrowAndStartOver()
{
    LogCapture logs;
    FakeOwner owner(1);
    MemberFixture member;
    MemberFixture::serveRoom(owner);
    // The roster calls the owner offline: only a completed reconnect marks it online.
    owner.answerJson("GET", ownerroute::members, 200,
                     Json::array({memberJson(owner.fingerprint(), "owner", "offline"), memberJson(MemberFixture::localPeerId())}));
    const QString ownerId = owner.fingerprint();
    member.storeMemberRoom(roomA, ownerId, owner.port(), true);
    awaitResult(member.service->restoreConnections());
    QVERIFY(member.service->hasActiveOwnerConnection(ownerId));

    awaitResult(owner.stop());
    QTRY_VERIFY_WITH_TIMEOUT(reconnectSeconds(logs, ownerId).size() >= 8, 20000);
    QCOMPARE(reconnectSeconds(logs, ownerId).mid(0, 8), (QList<int>{1, 2, 4, 8, 16, 32, 32, 32}));
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"Reconnecting to "_s + ownerId + u" in 32s (attempt 8)"_s), 1);

    // The owner comes back: a reconnect completes and the next loss starts again at 1 s.
    owner.start();
    QTRY_VERIFY_WITH_TIMEOUT(member.service->hasActiveOwnerConnection(ownerId), 20000);
    QTRY_COMPARE(member.rows("SELECT member_status FROM room_members WHERE room_id = ? AND peer_id = ?",
                             {"member_status"}, {roomA, ownerId}),
                 QStringList{u"online"_s});
    logs.clear();
    awaitResult(owner.stop());
    QTRY_VERIFY_WITH_TIMEOUT(reconnectSeconds(logs, ownerId).size() >= 2, 20000);
    QCOMPARE(reconnectSeconds(logs, ownerId).mid(0, 2), (QList<int>{1, 2}));
}

void TestGroupMemberConnections::followsAnOwnerThatMoves()
{
    LogCapture logs;
    FakeOwner first(1);
    FakeOwner moved(1);
    MemberFixture::serveRoom(first);
    MemberFixture::serveRoom(moved);
    MemberFixture member;
    member.storeMemberRoom(roomA, first.fingerprint(), first.port(), true);
    awaitResult(member.service->restoreConnections());
    QTRY_COMPARE(first.subscribeFrames().size(), 2);

    Device newer = ownerDevice(moved);
    newer.alias = u"Renamed"_s;
    Device stranger = ownerDevice(moved, u""_s);
    awaitResult(member.service->refreshOwnerEndpoints({stranger, newer}));
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"Owner "_s + first.fingerprint() + u" moved from 127.0.0.1:"_s), 1);
    QTRY_COMPARE(moved.subscribeFrames().size(), 2);
    QCOMPARE(member.rows("SELECT owner_port, owner_alias FROM rooms WHERE room_id = ?", {"owner_port", "owner_alias"},
                         {roomA}),
             QStringList{QString::number(moved.port()) + u"|Renamed"_s});
    QCOMPARE(member.service->ownerForRoom(roomA)->port, qint64(moved.port()));
    QTRY_COMPARE(first.socketCount(), 0);
}

// A room asked for again on an open connection is told to the owner again, although the set is
// the one it was told: the owner decides each subscription anew.
void TestGroupMemberConnections::subscribesAgainWithTheSameRooms()
{
    FakeOwner owner(1);
    MemberFixture member;
    member.restoreServedRoom(owner, roomA);

    awaitResult(member.service->connectToOwner(ownerDevice(owner), roomA));
    QTRY_COMPARE(owner.subscribeFrames().size(), 3);
    QCOMPARE(owner.subscribeFrames().last()["subscribe"].dump(), Json::array({utf8(roomA)}).dump());
    QCOMPARE(owner.socketCount(), 1);
}

void TestGroupMemberConnections::refusedConnectionSaysSo()
{
    LogCapture logs;
    quint16 port = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    const QString ownerId = testTlsPair(1).fingerprint;
    MemberFixture member;
    member.storeMemberRoom(roomA, ownerId, port, true);
    awaitResult(member.service->restoreConnections());
    const QString failed = u"Restore connection for "_s + roomA + u" failed"_s;
    QCOMPARE(logs.count(u"GroupMemberService"_s, failed), 1);
    for (const auto &line : logs.lines()) {
        if (line.text.startsWith(failed) || line.text.startsWith(u"WebSocket error for "_s + ownerId))
            QVERIFY2(line.text.endsWith(u"WebSocket connect failed: Connection refused"_s), qPrintable(line.text));
    }
}

QTEST_GUILESS_MAIN(TestGroupMemberConnections)
#include "tst_groupmemberconnections.moc"
