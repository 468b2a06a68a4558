/*
 * Sends texts and files from a member fixture to a fake owner on loopback, then compares the
 * member's database rows, the requests the owner recorded and the emitted progress. A test creates
 * the owner first, because the room is stored with the owner's fingerprint and port, and installs
 * the owner's answers before it sends. Message rows are compared as id, sequence number and send
 * state joined by '|', with -1 as the number until the owner has given one. That number can arrive
 * in the answer to the post, in a later catch-up or as a pushed event, and the tests cover these
 * paths as well as the failures.
 */
#include "memberfixture.h"
#include "support/logcapture.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;


// Sending texts and files to a fake owner over HTTPS on loopback.
class TestGroupMemberSending : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textGoesOutProvisionalThenNumbered();
    void textFailureMarksFailedAndRecovers();
    void answerWithoutEventTakesTheNumberFromTheCatchUp();
    void eventBeforeAFailedAnswerKeepsTheRowCommitted();
    void filesWithProgressAndNumber();
    // Qt Test does not run a slot ending in _data as a test. It calls it first to fill the table,
    // then runs the slot of the same name once for each row.
    void progressIsThrottledPerAttachment_data();
    void progressIsThrottledPerAttachment();
    void twoFileMessageFailsWholeAndResendReusesHashes();
    void resendOfAMissingFileChangesNothing();
};

namespace {

const QString roomA = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;

// The sending side chooses the message id, so a test can learn it only from the body that was
// posted. A body without a string under messageId makes this throw.
QString postedMessageId(const FakeOwner::Request &request)
{
    return QString::fromStdString(Json::parse(request.body.toStdString())["messageId"].get<std::string>());
}

// Leaves the file closed and flushed, since the QFile is destroyed on return and the service opens
// the path later by itself. An existing file of that name is truncated.
QString writeFile(const MemberFixture &member, const QString &name, const QByteArray &content)
{
    const QString path = member.env.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// Gives lower-case hex, the form in which both the sha256 column and the prepare request are
// compared.
QString sha256(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// Prepare answers a token per attachment; each upload answers what uploadStatus gives for its
// position (200 carries the committed event).
void serveFiles(FakeOwner &owner, std::function<int(int)> uploadStatus, qint64 seq)
{
    // Tokens are keyed by the attachment ids found in the request, so the answer fits any number
    // of files without the test knowing their ids.
    owner.handle("POST", ownerroute::prepare, [](HttpRequest &request, const FakeOwner::Request &recorded) -> QCoro::Task<void> {
        const Json body = Json::parse(recorded.body.toStdString());
        Json tokens = Json::object();
        for (const Json &attachment : body["attachments"])
            tokens[attachment["attachmentId"].get<std::string>()] = "token-" + attachment["attachmentId"].get<std::string>();
        Json answer = Json::object();
        answer["uploadTokens"] = tokens;
        auto answering = request.respondJson(200, answer);
        co_await std::move(answering);
    });
    // The counter is shared because the handler outlives this function and must keep counting
    // between requests. A second call of serveFiles starts again at 0, so positions are counted
    // per call and not per owner.
    auto count = std::make_shared<int>(0);
    const QString ownerId = owner.fingerprint();
    owner.handle("POST", ownerroute::upload,
                 [count, uploadStatus, seq, ownerId](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
                     // The increment comes after the value is used, so the first upload has
                     // position 0 and the second position 1.
                     const int status = uploadStatus((*count)++);
                     const Json event = eventJson(roomA, ownerId, seq, "messageCreated", Json::object());
                     // A 204 answer has no content, so its body stays empty; the failing statuses
                     // carry an empty JSON object.
                     const QByteArray empty = status == 204 ? QByteArray() : QByteArray("{}");
                     auto answering = status == 200 ? request.respondJson(200, event)
                                                    : request.respond(status, empty, "application/json");
                     co_await std::move(answering);
                 });
}

} // namespace

// Follows the row through both states: written with -1 before the request goes out, then given
// number 5 from the event in the answer.
void TestGroupMemberSending::textGoesOutProvisionalThenNumbered()
{
    FakeOwner owner(1);
    MemberFixture member;
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    QStringList seenByOwner;
    const QString ownerId = owner.fingerprint();
    owner.handle("POST", ownerroute::messages,
                 [&](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
                     // While the post is out, the row is provisional.
                     seenByOwner = member.messages(roomA);
                     // The event's payload is an empty object and names no message, so the number
                     // has to go to the row whose post is being answered.
                     const Json event = eventJson(roomA, ownerId, 5, "messageCreated", Json::object());
                     auto answering = request.respondJson(200, event);
                     co_await std::move(answering);
                 });
    awaitResult(member.service->sendText(roomA, u"hello"_s, ownerDevice(owner)));
    const QString id = postedMessageId(owner.requests("POST", ownerroute::messages).first());
    QCOMPARE(seenByOwner, QStringList{id + u"|-1|sending"_s});
    QCOMPARE(member.messages(roomA), QStringList{id + u"|5|committed"_s});
    // The room's own counter has to move together with the row; a committed message with an old
    // latest_seq would be a half-applied event.
    QCOMPARE(member.rows("SELECT latest_seq FROM rooms WHERE room_id = ?", {"latest_seq"}, {roomA}), QStringList{u"5"_s});

    // A room not stored fails and writes nothing.
    QVERIFY_THROWS_EXCEPTION(StateError, awaitResult(member.service->sendText(u"nope"_s, u"x"_s)));
}

// A failed post does not throw out of sendText. The failure shows in the log and in the row, and a
// recovery of the connection runs afterwards, which is why several checks here poll instead of
// comparing at once.
void TestGroupMemberSending::textFailureMarksFailedAndRecovers()
{
    LogCapture logs;
    FakeOwner owner(1);
    MemberFixture member;
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    MemberFixture::serveRoom(owner);
    owner.answer("POST", ownerroute::messages, 500, R"({"message":"boom"})");
    awaitResult(member.service->sendText(roomA, u"one"_s, ownerDevice(owner)));
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"Send message to "_s + roomA + u" failed"_s), 1);
    const QStringList rows = member.messages(roomA);
    QCOMPARE(rows.size(), 1);
    // The number stays -1, as the owner never gave one.
    QVERIFY(rows[0].endsWith(u"|-1|failed"_s));
    // The recovery replaces the connection and reconnects; the owner is back, so no scan.
    QTRY_VERIFY(member.service->hasActiveOwnerConnection(owner.fingerprint()));

    // An owner that is gone: the hook runs once however many sends fail within 15 s.
    awaitResult(owner.stop());
    awaitResult(member.service->sendText(roomA, u"two"_s));
    // Polling is needed because the hook is called by the recovery, which may still be running
    // when sendText has returned.
    QTRY_COMPARE(member.hookCalls, 1);
    awaitResult(member.service->sendText(roomA, u"three"_s));
    // Waits until the reconnects for both "two" and "three" have failed. Only then does the next
    // line prove that the second recovery left the hook alone, and not merely that it had yet to
    // get there.
    QTRY_COMPARE(logs.count(u"GroupMemberService"_s, u"Reconnect to "_s + owner.fingerprint() + u" failed"_s) >= 2, true);
    QCOMPARE(member.hookCalls, 1);
    // The fixture's clock moves only by hand, so the test need not wait. Exactly 15000 ms must
    // already be enough for the hook to run again.
    member.clock += std::chrono::milliseconds(15000);
    awaitResult(member.service->sendText(roomA, u"four"_s));
    QTRY_COMPARE(member.hookCalls, 2);
    // All four texts, "one" to "four", stay stored as failed; no recovery resends them or drops
    // them.
    QCOMPARE(member.rows("SELECT count(*) AS n FROM room_messages WHERE send_state = 'failed'", {"n"}), QStringList{u"4"_s});
}

// With a bare 204 the post succeeds but brings no number. The service has to fetch the events,
// find its own message id among them and take number 7 from there.
void TestGroupMemberSending::answerWithoutEventTakesTheNumberFromTheCatchUp()
{
    FakeOwner owner(1);
    MemberFixture member;
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    const QString ownerId = owner.fingerprint();
    // Doubles as the switch for the events handler: it is empty until the post arrives, and from
    // then on the catch-up contains the message.
    QString posted;
    owner.handle("POST", ownerroute::messages, [&](HttpRequest &request, const FakeOwner::Request &recorded) -> QCoro::Task<void> {
        posted = postedMessageId(recorded);
        auto answering = request.respond(204, QByteArray());
        co_await std::move(answering);
    });
    owner.handle("GET", ownerroute::events, [&](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
        // Before the post (the catch-up of the first connect) there is nothing yet.
        const Json events = posted.isEmpty()
            ? Json::array()
            : Json::array({eventJson(roomA, ownerId, 7, "messageCreated",
                                     messageJson(roomA, posted, MemberFixture::localPeerId(), u"again"_s))});
        auto answering = request.respondJson(200, events);
        co_await std::move(answering);
    });
    awaitResult(member.service->sendText(roomA, u"again"_s, ownerDevice(owner)));
    QCOMPARE(member.messages(roomA), QStringList{posted + u"|7|committed"_s});
}

// Covers a race in which the event overtakes the answer to the post. Once the event has committed
// the row, the late 500 must not turn it back to failed.
void TestGroupMemberSending::eventBeforeAFailedAnswerKeepsTheRowCommitted()
{
    FakeOwner owner(1);
    MemberFixture member;
    member.restoreServedRoom(owner, roomA);
    const QString ownerId = owner.fingerprint();
    AppDatabase *db = member.db.get();
    owner.handle("POST", ownerroute::messages, [&, db](HttpRequest &request, const FakeOwner::Request &recorded) -> QCoro::Task<void> {
        // The owner commits and announces the message, then its answer fails.
        const QString id = postedMessageId(recorded);
        // The event carries the posted id and the local peer as its sender, so the member can
        // match it to the provisional row while the post is still open.
        owner.sendEvent(eventJson(roomA, ownerId, 8, "messageCreated",
                                  messageJson(roomA, id, MemberFixture::localPeerId(), u"late"_s)));
        // Holds back the 500 until the member's database reports the commit, for at most 20 s.
        // Without this wait the failure could be handled first and the test would no longer check
        // the intended order.
        auto committed = qCoro(db, &AppDatabase::onMessageCommitted, std::chrono::milliseconds(20000));
        co_await std::move(committed);
        auto answering = request.respond(500, QByteArray("{}"), QByteArray("application/json"));
        co_await std::move(answering);
    });
    awaitResult(member.service->sendText(roomA, u"late"_s, ownerDevice(owner)));
    const QString id = postedMessageId(owner.requests("POST", ownerroute::messages).first());
    QCOMPARE(member.messages(roomA), QStringList{id + u"|8|committed"_s});
}

// One file of three bytes goes through hashing, prepare and upload. The test checks the stored
// attachment, the reported progress and what was sent at each stage.
void TestGroupMemberSending::filesWithProgressAndNumber()
{
    LogCapture logs;
    FakeOwner owner(1);
    MemberFixture member;
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    serveFiles(owner, [](int) { return 200; }, 3);
    const QString path = writeFile(member, u"clip.bin"_s, "abc");
    QList<AttachmentTransferProgress> progress;
    connect(member.service.get(), &GroupMemberService::uploadProgress, this,
            [&](const AttachmentTransferProgress &p) { progress.append(p); });

    awaitResult(member.service->sendFiles({path}, roomA, ownerDevice(owner)));
    const QStringList rows = member.messages(roomA);
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows[0].endsWith(u"|3|committed"_s), qPrintable(rows[0]));
    QCOMPARE(member.rows("SELECT transfer_state, sha256, local_path FROM room_attachments", {"transfer_state", "sha256", "local_path"}),
             QStringList{u"ready|"_s + sha256("abc") + u'|' + path});
    // Hashing runs 0..3, the upload 3..6: the total is twice the size and 6 always arrives.
    QVERIFY(!progress.isEmpty());
    // With "abc" the total is 3 bytes hashed plus 3 bytes uploaded, and it must be 6 from the
    // first report on, so that a progress bar never changes its scale.
    for (const auto &p : progress)
        QCOMPARE(p.totalBytes, qint64(6));
    QCOMPARE(progress.last().transferredBytes, qint64(6));
    const auto uploads = owner.requests("POST", ownerroute::upload);
    QCOMPARE(uploads.size(), 1);
    // The upload body is the bare file content with no wrapping around it.
    QCOMPARE(uploads[0].body, QByteArray("abc"));
    // The hash is already in the prepare request, so hashing must be finished before the owner is
    // first asked.
    const Json prepared = Json::parse(owner.requests("POST", ownerroute::prepare).first().body.toStdString());
    QCOMPARE(QString::fromStdString(prepared["attachments"][0]["sha256"].get<std::string>()), sha256("abc"));
    // Upload tokens must not reach the log. The fake owner starts each of them with "token-", so
    // one search finds them all.
    for (const auto &line : logs.lines())
        QVERIFY2(!line.text.contains(u"token-"_s), qPrintable(line.text));
}

void TestGroupMemberSending::progressIsThrottledPerAttachment_data()
{
    QTest::addColumn<int>("stepMs");
    QTest::newRow("clock standing still") << 0;
    // Reads give 0, 40, 80, 120 and so on. After the report at 0 the next one let through is at
    // 120, the first that is at least 100 later.
    QTest::newRow("40 ms between reports") << 40;
    QTest::newRow("100 ms between reports") << 100;
}

// Each report of hashing and upload reads the clock once; the clock moves by the step at each
// read. Published: the first, then one at least 100 ms after the last published, and the final.
void TestGroupMemberSending::progressIsThrottledPerAttachment()
{
    QFETCH(int, stepMs);
    FakeOwner owner(1);
    auto reads = std::make_shared<QList<qint64>>();
    MemberFixture member([reads, stepMs](GroupMemberServiceConfig &config) {
        config.clock = [reads, stepMs] {
            // The product is taken before the append, so the first read gives 0 and the next ones
            // give one step, two steps and so on.
            reads->append(qint64(reads->size()) * stepMs);
            return std::chrono::milliseconds(reads->last());
        };
    });
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    serveFiles(owner, [](int) { return 200; }, 3);
    // At 8 MiB the file is large enough to be hashed and uploaded in several chunks, without which
    // there would be nothing to throttle.
    const QByteArray content(8 * 1024 * 1024, 'p');
    const QString path = writeFile(member, u"big.bin"_s, content);
    QList<AttachmentTransferProgress> progress;
    QList<qint64> publishedAt;
    connect(member.service.get(), &GroupMemberService::uploadProgress, this, [&](const AttachmentTransferProgress &p) {
        progress.append(p);
        // The report being published has just read the clock, so the last read is its time.
        publishedAt.append(reads->last());
    });
    awaitResult(member.service->sendFiles({path}, roomA, ownerDevice(owner)));
    // value(0) gives an empty string when there is no row, so the comparison fails cleanly instead
    // of indexing out of range.
    QCOMPARE(member.messages(roomA).value(0).section(u'|', 2), u"committed"_s);

    const qint64 total = content.size() * 2;
    QVERIFY2(reads->size() > 3, "the file should be reported in several chunks");
    QVERIFY(progress.size() >= 2);
    QCOMPARE(progress.last().transferredBytes, total);
    for (const auto &p : progress)
        QCOMPARE(p.totalBytes, total);
    // The last event is left out because the final report is published however short the gap
    // before it. With only two events the loop body does not run.
    for (qsizetype i = 1; i + 1 < publishedAt.size(); ++i)
        QVERIFY2(publishedAt[i] - publishedAt[i - 1] >= 100, qPrintable(u"event %1"_s.arg(i)));
    // At a step of 100 each gap is exactly the limit, so this case fails if the throttle asks for
    // more than 100 ms instead of at least 100.
    if (stepMs == 0)
        QCOMPARE(progress.size(), 2); // the first report and the final one
    else if (stepMs == 100)
        QCOMPARE(progress.size(), reads->size()); // none dropped
    else
        QVERIFY(progress.size() < reads->size());
}

// Two files make one message, and that message succeeds or fails as a whole. The resend keeps the
// message id and the stored hashes and repeats only the transfer.
void TestGroupMemberSending::twoFileMessageFailsWholeAndResendReusesHashes()
{
    FakeOwner owner(1);
    MemberFixture member;
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    MemberFixture::serveRoom(owner);
    // The first upload is accepted with 204 and the second fails with 500.
    serveFiles(owner, [](int n) { return n == 1 ? 500 : 204; }, 4);
    const QString first = writeFile(member, u"one.txt"_s, "first");
    const QString second = writeFile(member, u"two.txt"_s, "second!");
    awaitResult(member.service->sendFiles({first, second}, roomA, ownerDevice(owner)));
    const QStringList failed = member.messages(roomA);
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed[0].endsWith(u"|failed"_s));
    // The first file was accepted by the owner, yet its row is marked failed as well, because the
    // whole message has to be sent again.
    QCOMPARE(member.rows("SELECT transfer_state FROM room_attachments ORDER BY file_name", {"transfer_state"}),
             (QStringList{u"failed"_s, u"failed"_s}));
    // The hashes stay for the resend.
    QCOMPARE(member.rows("SELECT sha256 FROM room_attachments ORDER BY file_name", {"sha256"}),
             (QStringList{sha256("first"), sha256("second!")}));

    // Takes the place of the earlier answers and restarts the count. Now the second upload, the
    // last one, brings the event with number 9.
    serveFiles(owner, [](int n) { return n == 1 ? 200 : 204; }, 9);
    QList<AttachmentTransferProgress> progress;
    // Connected only after the first send, so the list holds the progress of the resend alone.
    connect(member.service.get(), &GroupMemberService::uploadProgress, this,
            [&](const AttachmentTransferProgress &p) { progress.append(p); });
    const QString messageId = failed[0].section(u'|', 0, 0);
    awaitResult(member.service->resendMessage(messageId, roomA, ownerDevice(owner)));
    // Comparing the whole list also shows that the resend reused the row and did not add a second
    // message.
    QCOMPARE(member.messages(roomA), QStringList{messageId + u"|9|committed"_s});
    QCOMPARE(member.rows("SELECT transfer_state FROM room_attachments ORDER BY file_name", {"transfer_state"}),
             (QStringList{u"ready"_s, u"ready"_s}));
    // No hashing this time: every event is of the upload, above the file's size.
    QVERIFY(!progress.isEmpty());
    // Half the total is the file's size. For "first" the total is 10, hashing would report up to 5
    // and the upload reports above 5.
    for (const auto &p : progress)
        QVERIFY(p.transferredBytes > p.totalBytes / 2);
    // A committed message is not sent again.
    owner.clearRequests();
    awaitResult(member.service->resendMessage(messageId, roomA, ownerDevice(owner)));
    // The events channel may fetch the roster meanwhile; nothing is posted or uploaded.
    const auto sent = owner.requests();
    QVERIFY(std::none_of(sent.begin(), sent.end(), [](const FakeOwner::Request &r) { return r.method != "GET"; }));
}

// The source file is checked before anything else happens: the resend throws, the row stays as it
// was and the owner is not asked to prepare.
void TestGroupMemberSending::resendOfAMissingFileChangesNothing()
{
    FakeOwner owner(1);
    MemberFixture member;
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    MemberFixture::serveRoom(owner);
    serveFiles(owner, [](int) { return 500; }, 1);
    const QString path = writeFile(member, u"gone.txt"_s, "x");
    awaitResult(member.service->sendFiles({path}, roomA, ownerDevice(owner)));
    const QStringList before = member.messages(roomA);
    QVERIFY(QFile::remove(path));
    // Forgets the prepare request of the first send, so the last check sees only what the resend
    // did.
    owner.clearRequests();
    QVERIFY_THROWS_EXCEPTION(MessageSourceFileMissingError,
                             awaitResult(member.service->resendMessage(before[0].section(u'|', 0, 0), roomA, ownerDevice(owner))));
    QCOMPARE(member.messages(roomA), before);
    QVERIFY(owner.requests("POST", ownerroute::prepare).isEmpty());
}

// Provides main with a QCoreApplication, which gives the network and the coroutines their event
// loop without needing a display. The moc include below is needed because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestGroupMemberSending)
#include "tst_groupmembersending.moc"
