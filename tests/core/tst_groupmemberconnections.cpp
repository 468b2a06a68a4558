/*
 * Tests how a member device connects to the owner of its room, applies live events from the
 * socket, and fetches what it missed through catch-up requests. A test starts a FakeOwner, stores
 * a room in a MemberFixture that points to the fake's port, and drives the member's service. It
 * then looks at three things: the member's database, the requests and frames the fake recorded,
 * and the captured log. The cursor, last_room_seq, runs through most of the sync tests: it is the
 * number up to which a room is complete, and so where the next catch-up starts.
 */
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
    void historyHasNoHoles_data();
    void historyHasNoHoles();
    void rosterWithoutThisDeviceLeavesTheRoom();
    void reconnectDelaysGrowAndStartOver();
    void followsAnOwnerThatMoves();
    void subscribesAgainWithTheSameRooms();
    void refusedConnectionSaysSo();
};

namespace {

const QString roomA = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
const QString roomB = u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s;

// Reads the announced delays from the log, in order, for one owner. The test measures no real
// time: the eight delays expected further down add up to 127 s, yet it allows 20 s for them.
QList<int> reconnectSeconds(const LogCapture &logs, const QString &peerId)
{
    // Anchored at both ends, so a change in the wording of this log line makes the list come back
    // empty and the waits on it time out. The captures are the peer, the seconds and the attempt.
    static const QRegularExpression pattern(u"^Reconnecting to (\\w+) in (\\d+)s \\(attempt (\\d+)\\)$"_s);
    QList<int> seconds;
    for (const auto &line : logs.lines()) {
        const auto match = pattern.match(line.text);
        if (line.logger == u"GroupMemberService" && match.hasMatch() && match.captured(1) == peerId)
            seconds.append(match.captured(2).toInt());
    }
    return seconds;
}

using Seqs = QList<qint64>;

// Both ends are included: seqs(1, 4) is 1, 2, 3, 4. If first is above last, the list is empty.
Seqs seqs(qint64 first, qint64 last)
{
    Seqs out;
    for (qint64 seq = first; seq <= last; ++seq)
        out << seq;
    return out;
}

// The room's history as its owner keeps it: the messages it holds, by number. Its catch-up
// route serves those above the request's "since", as the owner's route does; the numbers of
// membership events are never served.
struct OwnerHistory
{
    // Set ownerId and big before the first commit(): an event is built when it is committed and is
    // not changed afterwards.
    QString ownerId;
    Seqs big;
    // Sorted by number, which lets the route find its starting point and serve the events in
    // rising order.
    std::map<qint64, Json> messages;
    bool failing = false;
    // Run once, inside the first catch-up, after its answer was read and before it is sent.
    std::function<QCoro::Task<void>()> duringFirstAnswer;

    // A membership event names a made-up peer after its number, such as P3. It is built for
    // sending live and does not go into messages.
    Json event(qint64 seq, bool membership = false) const
    {
        if (membership)
            return eventJson(roomA, ownerId, seq, "memberJoined",
                             Json{{"peerId", "P" + std::to_string(seq)}, {"alias", "New"}});
        // A big message cannot fit into a full store.
        const QString body = big.contains(seq) ? QString(512 * 1024, u'x') : u"text "_s + QString::number(seq);
        return eventJson(roomA, ownerId, seq, "messageCreated",
                         messageJson(roomA, u"m"_s + QString::number(seq), u"X"_s, body));
    }
    void commit(qint64 seq) { messages[seq] = event(seq); }

    // The handler keeps a pointer to this object, so the history must stay alive, and in its
    // place, for as long as the owner may serve.
    void serve(FakeOwner &owner)
    {
        owner.handle("GET", ownerroute::events, [this](HttpRequest &request, const FakeOwner::Request &recorded) -> QCoro::Task<void> {
            // Answers 500 without touching duringFirstAnswer, which waits for the first request
            // that succeeds.
            if (failing) {
                co_await request.respond(500, R"({"message":"The store failed"})", "application/json");
                co_return;
            }
            // Without a "since" in the query the whole history is served.
            qint64 since = 0;
            for (const auto &[key, value] : recorded.query) {
                if (key == u"since"_s)
                    since = value.toLongLong();
            }
            Json answer = Json::array();
            // upper_bound starts strictly after the given number: with 1 to 4 held and since=2,
            // the answer is 3 and 4.
            for (auto it = messages.upper_bound(since); it != messages.end(); ++it)
                answer.push_back(it->second);
            // The hook is taken out before it is awaited, so a second request arriving meanwhile
            // does not run it again. What it commits is missing from this answer, which is already
            // built.
            if (auto during = std::exchange(duringFirstAnswer, {}))
                co_await during();
            co_await request.respond(200, serializeJson(answer), "application/json");
        });
    }
};

} // namespace

// The member shows its own certificate and accepts the owner by the stored fingerprint. Restoring
// leads to one socket, and to two subscribe frames on it.
void TestGroupMemberConnections::connectsPinnedAndSubscribes()
{
    FakeOwner owner(1);
    MemberFixture member;
    MemberFixture::serveRoom(owner);
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);

    awaitResult(member.service->restoreConnections());
    // One entry means one socket, and its value shows that a peer id is the fingerprint of the
    // device's certificate.
    QCOMPARE(owner.socketFingerprints(), (QList<std::optional<QString>>{MemberFixture::localPeerId()}));
    // The frames reach the fake owner on their own time, after restoreConnections() may have
    // returned, so they are waited for.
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

    // A failure for one room is logged and does not come out of restoreConnections() as an
    // exception.
    awaitResult(member.service->restoreConnections());
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"Restore connection for "_s + roomA + u" failed"_s), 1);
    // The refusal comes before anything is said to the wrong device: no socket, no subscription
    // and no REST request was recorded.
    QVERIFY(owner.socketFingerprints().isEmpty());
    QVERIFY(owner.subscribeFrames().isEmpty());
    QVERIFY(owner.requests().isEmpty());
    QVERIFY(!member.service->hasActiveOwnerConnection(testTlsPair(2).fingerprint));
}

// An event counts only if its room is carried by this connection and its owner is the one
// connected. Both paths into the store are tested, first the socket and then the catch-up answer.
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
    // Events are sent once both subscriptions have arrived, so that a missing message can only
    // mean it was turned down.
    QTRY_COMPARE(owner.subscribeFrames().size(), 2);

    // A frame for a room this connection does not carry, one that claims another owner, one
    // for room B naming B's owner, and then a good one.
    owner.sendEvent(eventJson(roomB, otherOwner, 1, "messageCreated", messageJson(roomB, u"b1"_s, u"X"_s, u"x"_s)));
    // Carries number 2. Had it been applied, the cursor checked below would not stand at 1.
    owner.sendEvent(eventJson(roomA, otherOwner, 2, "messageCreated", messageJson(roomA, u"a2"_s, u"X"_s, u"x"_s)));
    // Unreadable text must not end the connection, or the good event sent after it would not
    // arrive.
    owner.sendFrame("not json");
    // Sent last on the same socket, so once a1 is stored the frames before it have been dealt
    // with, and the exact list shows that they left nothing behind.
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
    // The foreign event is skipped without ending the catch-up: event 3 after it is still applied
    // and moves the cursor from 1 to 3.
    awaitResult(member.service->refreshRoom(roomA));
    // Neither a message nor a cursor may appear for room B. A cursor at 5 set by a stranger would
    // hide the messages 1 to 5 of its real owner.
    QVERIFY(member.messages(roomB).isEmpty());
    QVERIFY(member.rows("SELECT room_id FROM room_cursors WHERE room_id = ?", {"room_id"}, {roomB}).isEmpty());
    QCOMPARE(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}),
             QStringList{u"3"_s});
}

// Event 3 cannot be read, as its peerId is a number. Event 4 is sound but must wait: applying it
// would put the cursor past 3, and 3 would not be asked for again.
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
    // Called directly, without a socket. The failure is logged, not thrown, so the test has to
    // look for it in the log.
    awaitResult(member.service->syncHistory(ownerDevice(owner), roomA));
    QCOMPARE(member.messages(roomA), (QStringList{u"m1|1|committed"_s, u"m2|2|committed"_s}));
    QCOMPARE(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}),
             QStringList{u"2"_s});
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"History sync for "_s + roomA + u" failed"_s), 1);
    // No cursor is stored for the room yet, so the request starts from 0.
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
    // Either the third message is of a kind that cannot be read, or it is sound but another
    // message already has its number 3, so it cannot be stored.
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
    // Rows come as id, number and state, in the order of their ids. That is why the holder stands
    // first although its number is the highest.
    QStringList expected{u"m1|1|committed"_s, u"m2|2|committed"_s};
    if (failure == u"number")
        expected.prepend(u"holder|3|committed"_s);
    QCOMPARE(member.messages(roomA), expected);
    QCOMPARE(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}),
             QStringList{u"2"_s});
    // latest_seq follows the events that were applied, not the highest number stored: the holder
    // at 3 leaves it at 2.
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
    // 299 messages of 64 KiB each come to about 18.7 MiB, which is above the 16 MiB limit.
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
    // Connected after the room was stored, so that setting up the test does not add to the count.
    QObject::connect(member.db.get(), &AppDatabase::rowsTouched, [&] { ++changes; });
    awaitResult(member.service->syncHistory(ownerDevice(owner), roomA));
    // One less than the number of events, because number 151 is a new member and not a message.
    QCOMPARE(member.rows("SELECT COUNT(*) AS n FROM room_messages WHERE room_id = ?", {"n"}, {roomA}),
             QStringList{QString::number(count - 1)});
    QCOMPARE(member.rows("SELECT alias FROM room_members WHERE room_id = ? AND peer_id = 'NEWPEER'", {"alias"}, {roomA}),
             QStringList{u"New"_s});
    QCOMPARE(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}),
             QStringList{QString::number(count)});
    // The member event splits the run, which needs at least a change before it and one after. The
    // upper bound leaves room for the event itself and one more; a change per message would give
    // about 300.
    QVERIFY2(changes >= 2 && changes <= 4, qPrintable(QString::number(changes)));
}

// A live message that lands while the catch-up answer is on its way is applied at once; the
// catch-up's batches then fill in the messages before it and never move the cursor back.
void TestGroupMemberConnections::liveMessageDuringACatchUp()
{
    FakeOwner owner(1);
    MemberFixture member;
    // The member has to be connected already, because the live message comes over the socket while
    // the catch-up goes over its own request.
    member.restoreServedRoom(owner, roomA);
    const QString ownerId = owner.fingerprint();
    const int count = 600;
    Json events = Json::array();
    for (int seq = 1; seq <= count; ++seq)
        events.push_back(eventJson(roomA, ownerId, seq, "messageCreated",
                                   messageJson(roomA, u"m"_s + QString::number(seq), u"X"_s, u"x"_s)));
    AppDatabase *db = member.db.get();
    // Fixes the order of events: the live message, number 601, is sent first, and the answer with
    // 1 to 600 is held back until the member's database reports a change.
    owner.handle("GET", ownerroute::events,
                 [&owner, db, events, ownerId](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
                     owner.sendEvent(eventJson(roomA, ownerId, count + 1, "messageCreated",
                                               messageJson(roomA, u"live"_s, u"X"_s, u"now"_s)));
                     // Gives nothing if no change comes within 60 s. The request is then dropped,
                     // so the sync fails and the counts below show it, instead of the answer going
                     // out in the wrong order.
                     const auto applied = co_await qCoro(db, &AppDatabase::rowsTouched, std::chrono::seconds(60));
                     if (!applied)
                         request.abortConnection();
                     else
                         co_await request.respond(200, serializeJson(events), "application/json");
                 });
    awaitResult(member.service->syncHistory(ownerDevice(owner), roomA));
    QCOMPARE(member.rows("SELECT COUNT(*) AS n FROM room_messages WHERE room_id = ?", {"n"}, {roomA}),
             QStringList{QString::number(count + 1)});
    // Stays at 601 although the last batch ends at 600.
    QCOMPARE(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}),
             QStringList{QString::number(count + 1)});
    QCOMPARE(member.rows("SELECT latest_seq FROM rooms WHERE room_id = ?", {"latest_seq"}, {roomA}),
             QStringList{QString::number(count + 1)});
}

void TestGroupMemberConnections::brokenCatchUpAnswerAppliesNothing_data()
{
    // The two ways a receiver can tell that a body is cut off: the closing chunk is missing, or
    // fewer bytes came than were announced.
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
    // Complete and readable JSON on its own. Only the broken end of the transfer tells that the
    // answer must not be used.
    const QByteArray body = serializeJson(
        Json::array({eventJson(roomA, ownerId, 1, "messageCreated", messageJson(roomA, u"m1"_s, u"X"_s, u"1"_s)),
                     eventJson(roomA, ownerId, 2, "messageCreated", messageJson(roomA, u"m2"_s, u"X"_s, u"2"_s))}));
    owner.handle("GET", ownerroute::events, [body, chunked](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
        // The source is asked for data repeatedly: the first call gives the whole body, the second
        // throws and breaks off the answer. The flag is shared through a pointer because a lambda
        // that is not mutable cannot change its own copy.
        auto sent = std::make_shared<bool>(false);
        ChunkSource source = [body, sent]() -> QCoro::Task<std::optional<QByteArray>> {
            if (*sent)
                throw StateError(u"The store failed"_s);
            *sent = true;
            co_return body;
        };
        // No length means a chunked body. Otherwise 100 bytes more are announced than will be
        // sent.
        const std::optional<qint64> length = chunked ? std::nullopt : std::optional<qint64>(body.size() + 100);
        auto answering = request.respondStream(200, {{"Content-Type", "application/json"}}, std::move(source), length);
        co_await std::move(answering);
    });
    awaitResult(member.service->syncHistory(ownerDevice(owner), roomA));
    QVERIFY(member.messages(roomA).isEmpty());
    // Not even a row for the cursor is written, so the next catch-up starts from the beginning
    // again.
    QVERIFY(member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA}).isEmpty());
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"History sync for "_s + roomA + u" failed"_s), 1);
}

void TestGroupMemberConnections::historyHasNoHoles_data()
{
    // The member joined at cursorAtJoin. The owner holds committed at first; liveFirst come
    // live as soon as the socket is subscribed, before the first catch-up reads the cursor. The
    // first catch-up fails (the member's store full, or the owner's answer 500), or during it
    // the owner commits duringCatchUp and sends liveDuringCatchUp of them. After it the owner
    // commits missed unseen and liveAfter live; deleted are deleted on this device; then the
    // failure ends. membership are the numbers of membership events, never served.
    QTest::addColumn<qint64>("cursorAtJoin");
    QTest::addColumn<Seqs>("committed");
    QTest::addColumn<Seqs>("big");
    QTest::addColumn<Seqs>("liveFirst");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<Seqs>("duringCatchUp");
    QTest::addColumn<Seqs>("liveDuringCatchUp");
    QTest::addColumn<Seqs>("membership");
    QTest::addColumn<Seqs>("missed");
    QTest::addColumn<Seqs>("liveAfter");
    QTest::addColumn<Seqs>("deleted");
    QTest::addColumn<Seqs>("afterFirst");
    // The state after the first catch-up is compared only if this is not negative; with -1 the
    // afterFirst column is ignored as well.
    QTest::addColumn<qint64>("cursorAfterFirst");
    QTest::addColumn<Seqs>("expected");
    QTest::addColumn<qint64>("cursor");
    // -1 leaves the number of requests open, for rows where retries make it vary.
    QTest::addColumn<int>("catchUps");

    // Number 10 does not fit, so 1 to 9 stay. The small live messages 13 to 17 can still be
    // stored, but must not pull the cursor over the gap: 10 to 12 have to come with a later
    // catch-up.
    QTest::newRow("live messages after a catch-up failed on a full store")
        << qint64(0) << seqs(1, 12) << Seqs{10} << Seqs{} << u"store full"_s << Seqs{} << Seqs{} << Seqs{} << Seqs{}
        << seqs(13, 17) << Seqs{} << seqs(1, 9) << qint64(9) << seqs(1, 17) << qint64(17) << -1;
    QTest::newRow("the third of four fails: the first two stay, the cursor on the second")
        << qint64(0) << seqs(1, 4) << Seqs{3} << Seqs{} << u"store full"_s << Seqs{} << Seqs{} << Seqs{} << Seqs{}
        << Seqs{} << Seqs{} << Seqs{1, 2} << qint64(2) << seqs(1, 4) << qint64(4) << -1;
    // The answer holds 1 to 5, while 6 is committed unseen and 7 comes live. The member has to
    // notice that 6 is missing and ask once more, which makes two requests.
    QTest::newRow("a live message during a catch-up, one before it unseen")
        << qint64(0) << seqs(1, 5) << Seqs{} << Seqs{} << QString() << Seqs{6, 7} << Seqs{7} << Seqs{} << Seqs{}
        << Seqs{} << Seqs{} << Seqs{} << qint64(-1) << seqs(1, 7) << qint64(7) << 2;
    // Number 3 is a membership event and will not be served, so a member waiting for it would ask
    // without end. One catch-up has to settle the gap before 5: the first sync and this one make
    // two.
    QTest::newRow("membership events inside the gap take one catch-up")
        << qint64(2) << Seqs{} << Seqs{} << Seqs{} << QString() << Seqs{} << Seqs{} << Seqs{3, 5} << Seqs{4}
        << Seqs{5, 6} << Seqs{} << Seqs{} << qint64(-1) << Seqs{4, 6} << qint64(6) << 2;
    // Message 3 arrives live and is deleted while the owner's route still fails. The later
    // catch-up starts at 1 and serves both 2 and 3, yet only 2 may appear, with the cursor at 3.
    QTest::newRow("a message deleted on this device stays deleted")
        << qint64(1) << Seqs{2} << Seqs{} << Seqs{} << u"owner error"_s << Seqs{} << Seqs{} << Seqs{} << Seqs{}
        << Seqs{3} << Seqs{3} << Seqs{} << qint64(-1) << Seqs{2} << qint64(3) << -1;
    // Message 5 is stored before the first request. If it moved the cursor to 5, the request would
    // skip 1 to 4.
    QTest::newRow("a live message before the catch-up reads the cursor")
        << qint64(0) << seqs(1, 4) << Seqs{} << Seqs{5} << QString() << Seqs{} << Seqs{} << Seqs{} << Seqs{}
        << Seqs{} << Seqs{} << Seqs{} << qint64(-1) << seqs(1, 5) << qint64(5) << -1;
}

// Whatever failed and whatever came live, the member ends with every message the owner holds
// (but those it deleted itself) and its cursor on the last number, with no restart.
void TestGroupMemberConnections::historyHasNoHoles()
{
    QFETCH(qint64, cursorAtJoin);
    QFETCH(Seqs, committed);
    QFETCH(Seqs, big);
    QFETCH(Seqs, liveFirst);
    QFETCH(QString, failure);
    QFETCH(Seqs, duringCatchUp);
    QFETCH(Seqs, liveDuringCatchUp);
    QFETCH(Seqs, membership);
    QFETCH(Seqs, missed);
    QFETCH(Seqs, liveAfter);
    QFETCH(Seqs, deleted);
    QFETCH(Seqs, afterFirst);
    QFETCH(qint64, cursorAfterFirst);
    QFETCH(Seqs, expected);
    QFETCH(qint64, cursor);
    QFETCH(int, catchUps);

    LogCapture logs;
    // Outlives the owner, which serves from it.
    OwnerHistory history;
    FakeOwner owner(1);
    QList<int> delays;
    // Replaces the waiting time: the seconds asked for are noted and the same number of
    // milliseconds is returned, so a wait of 32 s takes 32 ms. The list is declared first because
    // the service writes to it.
    MemberFixture member([&](GroupMemberServiceConfig &config) {
        config.delay = [&delays](int seconds) {
            delays << seconds;
            return std::chrono::milliseconds(seconds);
        };
    });
    const QString ownerId = owner.fingerprint();
    MemberFixture::serveRoom(owner);
    history.ownerId = ownerId;
    history.big = big;
    history.serve(owner);
    for (qint64 seq : committed)
        history.commit(seq);
    member.storeMemberRoom(roomA, ownerId, owner.port(), true);
    // Puts the member at the position it joined at; numbers up to there are not expected to
    // arrive.
    RoomCursorsCompanion joined = RoomCursorsCompanion::insert(roomA, ownerId);
    joined.lastRoomSeq = cursorAtJoin;
    awaitResult(member.db->upsertCursor(joined));

    // Sorted as text, m1, m10, m2, to match the order in which the fixture lists the stored
    // messages.
    const auto names = [](const Seqs &numbers) {
        QStringList out;
        for (qint64 seq : numbers)
            out << u"m"_s + QString::number(seq);
        out.sort();
        return out;
    };
    const auto held = [&] {
        QStringList ids;
        for (const QString &row : member.messages(roomA))
            ids << row.section(u'|', 0, 0);
        return ids;
    };
    // Membership events leave no message behind, so they count as held; waiting for one of them
    // would time out.
    const auto heldAll = [&](const Seqs &numbers) {
        const QStringList ids = held();
        return std::all_of(numbers.begin(), numbers.end(),
                           [&](qint64 seq) { return membership.contains(seq) || ids.contains(u"m"_s + QString::number(seq)); });
    };
    const auto storedCursor = [&] {
        return member.rows("SELECT last_room_seq FROM room_cursors WHERE room_id = ?", {"last_room_seq"}, {roomA});
    };
    // Committed before it is sent: if the event makes the member ask for a catch-up, the owner's
    // answer already contains it.
    const auto sendLive = [&](qint64 seq) {
        const bool isMembership = membership.contains(seq);
        if (!isMembership)
            history.commit(seq);
        owner.sendEvent(history.event(seq, isMembership));
    };

    const Device device = ownerDevice(owner);
    awaitResult(member.service->connectToOwner(device, roomA));
    QTRY_COMPARE(owner.subscribeFrames().size(), 2);
    for (qint64 seq : liveFirst)
        sendLive(seq);
    // The catch-up below must start with these messages already in the store, which is the case
    // this column is for.
    QTRY_VERIFY(heldAll(liveFirst));

    // The failure is switched on only now, so that it strikes the catch-up and not the connection
    // or the first live messages.
    if (failure == u"store full")
        member.limitStore(64);
    history.failing = failure == u"owner error";
    AppDatabase *db = member.db.get();
    if (!duringCatchUp.isEmpty()) {
        history.duringFirstAnswer = [&, db]() -> QCoro::Task<void> {
            for (qint64 seq : duringCatchUp) {
                if (liveDuringCatchUp.contains(seq))
                    sendLive(seq);
                else
                    history.commit(seq);
            }
            // The live message is applied before the answer arrives.
            co_await qCoro(db, &AppDatabase::rowsTouched, std::chrono::seconds(60));
        };
    }
    awaitResult(member.service->syncHistory(device, roomA));
    // At least one, not exactly one, since retries may have failed as well by the time this line
    // runs.
    if (!failure.isEmpty())
        QVERIFY(logs.count(u"GroupMemberService"_s, u"History sync for "_s + roomA + u" failed"_s) >= 1);
    if (cursorAfterFirst >= 0) {
        QCOMPARE(held(), names(afterFirst));
        QCOMPARE(storedCursor(), QStringList{QString::number(cursorAfterFirst)});
    }

    for (qint64 seq : missed)
        history.commit(seq);
    for (qint64 seq : liveAfter)
        sendLive(seq);
    // Waits while the failure still lasts. This shows that live messages are taken in despite it,
    // and that the ones deleted next are really there.
    QTRY_VERIFY(heldAll(liveAfter));
    for (qint64 seq : deleted)
        awaitResult(member.db->deleteMessageLocally(roomA, u"m"_s + QString::number(seq)));
    // From here on nothing is asked of the service: its own retries have to close the gaps.
    if (failure == u"store full")
        member.limitStore(-1);
    history.failing = false;

    QTRY_COMPARE_WITH_TIMEOUT(held(), names(expected), 20000);
    // Waited for separately, as the messages can be complete a moment before the cursor is.
    QTRY_COMPARE(storedCursor(), QStringList{QString::number(cursor)});
    if (catchUps >= 0)
        QCOMPARE(owner.requests("GET", ownerroute::events).size(), catchUps);
    // Failed catch-ups were tried again after 1, 2, 4 … 32 s, and only those waited.
    QList<int> backOff;
    // 1 shifted by the number of the try, held at 5: the first waits 1 s, the sixth 32 s, and so
    // does each one after it.
    for (qsizetype n = 0; n < delays.size(); ++n)
        backOff << (1 << std::min<qsizetype>(n, 5));
    QCOMPARE(delays, backOff);
    // A row without a failure must not cause a single wait, and a row with one must cause at least
    // one.
    QCOMPARE(delays.isEmpty(), failure.isEmpty());
}

// The owner's member list is what decides: it names the owner alone, so this device takes itself
// to be out of the room. The list of events is empty and has no part in it.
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
    // The service must forget the room's owner too, not just mark the row in the database.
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
    // More tries may be logged while the test looks, hence "at least eight" here and the cut to
    // the first eight below.
    QTRY_VERIFY_WITH_TIMEOUT(reconnectSeconds(logs, ownerId).size() >= 8, 20000);
    QCOMPARE(reconnectSeconds(logs, ownerId).mid(0, 8), (QList<int>{1, 2, 4, 8, 16, 32, 32, 32}));
    // The attempts are counted on after the delay has stopped growing at 32 s.
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"Reconnecting to "_s + ownerId + u" in 32s (attempt 8)"_s), 1);

    // The owner comes back: a reconnect completes and the next loss starts again at 1 s.
    owner.start();
    QTRY_VERIFY_WITH_TIMEOUT(member.service->hasActiveOwnerConnection(ownerId), 20000);
    // An active connection alone is not enough. The owner is stopped again only once the reconnect
    // has completed, as the delays start over from there.
    QTRY_COMPARE(member.rows("SELECT member_status FROM room_members WHERE room_id = ? AND peer_id = ?",
                             {"member_status"}, {roomA, ownerId}),
                 QStringList{u"online"_s});
    // Drops the delays of the first loss, so that the list below begins with the second.
    logs.clear();
    awaitResult(owner.stop());
    QTRY_VERIFY_WITH_TIMEOUT(reconnectSeconds(logs, ownerId).size() >= 2, 20000);
    QCOMPARE(reconnectSeconds(logs, ownerId).mid(0, 2), (QList<int>{1, 2}));
}

// Two fakes with the same identity on different ports play one owner that changes its address. The
// member has to drop the old connection and subscribe at the new address.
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
    // The text is matched up to the address, leaving out the port. One line is expected although
    // two devices were passed in.
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"Owner "_s + first.fingerprint() + u" moved from 127.0.0.1:"_s), 1);
    QTRY_COMPARE(moved.subscribeFrames().size(), 2);
    // The new port and name must be in the database, so that they hold after a restart, and the
    // port also in what the service itself returns.
    QCOMPARE(member.rows("SELECT owner_port, owner_alias FROM rooms WHERE room_id = ?", {"owner_port", "owner_alias"},
                         {roomA}),
             QStringList{QString::number(moved.port()) + u"|Renamed"_s});
    QCOMPARE(member.service->ownerForRoom(roomA)->port, qint64(moved.port()));
    // The old socket is closed in its own time, so its end is waited for.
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
    // Two frames came from the first connection, and the third is the repeated request.
    QTRY_COMPARE(owner.subscribeFrames().size(), 3);
    QCOMPARE(owner.subscribeFrames().last()["subscribe"].dump(), Json::array({utf8(roomA)}).dump());
    // Still one socket: asking again uses the open connection and does not make a second one.
    QCOMPARE(owner.socketCount(), 1);
}

void TestGroupMemberConnections::refusedConnectionSaysSo()
{
    LogCapture logs;
    quint16 port = 0;
    {
        // Listening briefly yields a free port, and the end of the block closes it again. Nothing
        // accepts connections there afterwards, so the attempt is refused at once and does not
        // time out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    const QString ownerId = testTlsPair(1).fingerprint;
    MemberFixture member;
    member.storeMemberRoom(roomA, ownerId, port, true);
    awaitResult(member.service->restoreConnections());
    const QString failed = u"Restore connection for "_s + roomA + u" failed"_s;
    // Also makes sure that the loop below has a line to check; without one it would pass without
    // testing anything.
    QCOMPARE(logs.count(u"GroupMemberService"_s, failed), 1);
    // Both the failure of the room and any socket error logged for the owner have to end with the
    // actual cause, so that the log tells a refused connection from other trouble.
    for (const auto &line : logs.lines()) {
        if (line.text.startsWith(failed) || line.text.startsWith(u"WebSocket error for "_s + ownerId))
            QVERIFY2(line.text.endsWith(u"WebSocket connect failed: Connection refused"_s), qPrintable(line.text));
    }
}

// No GUI is needed, but an application object is, for the event loop that sockets, signals and the
// QTRY waits depend on.
QTEST_GUILESS_MAIN(TestGroupMemberConnections)
#include "tst_groupmemberconnections.moc"
