/*
 * Tests the member side of a room: fetching attachments, joining, leaving, changing the alias and
 * resolving typed owner addresses. A typical test scripts a FakeOwner's HTTP answers, puts rooms
 * and attachment rows in the member's database, calls the service or sends it an event, then
 * compares database rows, received requests, logged lines and files on disk. Answers must be in
 * place before the step that triggers the request, since downloads can start by themselves. Work
 * that goes on after a call returns is awaited with the QTRY macros, which keep the event loop
 * turning for both sides.
 */
#include "memberfixture.h"
#include "support/logcapture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <qcoro/qcorotimer.h>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

// Downloads, join, leave and alias changes against a fake owner over HTTPS on loopback.
class TestGroupMemberDownloads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a slot once for each row built by the slot of the same name ending in _data, so
    // such a pair must be renamed together.
    void autoDownloadDecision_data();
    void autoDownloadDecision();
    void eventFetchesIntoTheRoomFolder();
    void wrongHashFailsAfterFiveTriesWithNoPartLeft();
    void manualDownloadOfAnInvalidAttachmentFails();
    void triesAreSpacedOneTwoFourEightSeconds();
    void twoRequestsShareOneDownload();
    void joinStoresTheRoomAndConnects();
    void forgedJoinAnswersStoreNothing_data();
    void forgedJoinAnswersStoreNothing();
    void leaveAndAliasReachTheOwner();
    void typedEndpoints_data();
    void typedEndpoints();
};

namespace {

const QString roomA = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
// Every attachment built here has this id, so a test holds a single attachment row and its queries
// need no WHERE clause.
const QString attachmentId = u"9b2f6c1e-2a4d-4c1b-8e1f-3d5a7b9c0e21"_s;

// Yields 64 lower-case hexadecimal digits, the form of hash that the attachment rows and events
// carry.
QString sha256(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

Json attachmentJson(const QString &name, qint64 size, const QString &hash)
{
    return Json{{"attachmentId", utf8(attachmentId)}, {"fileName", utf8(name)}, {"mime", "text/plain"},
                {"size", size}, {"sha256", utf8(hash)}, {"durationMs", nullptr}};
}

// Hidden files are listed too, so a leftover partial download with a dot name would show up.
// Sorting makes the result comparable, as the iterator promises no order.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

void TestGroupMemberDownloads::autoDownloadDecision_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<bool>("automatic");
    // The malformed hashes are cut from this valid one: 63 digits are one too few, and 63 digits
    // plus g have the right length but a character outside hexadecimal.
    const QString good = sha256("x");
    // 150 * 1024 * 1024 = 157,286,400, so the limit itself is still fetched automatically and one
    // byte more is not.
    QTest::newRow("150 MiB exactly") << qint64(157'286'400) << good << true;
    QTest::newRow("one byte more") << qint64(157'286'401) << good << false;
    QTest::newRow("empty file") << qint64(0) << sha256("") << true;
    QTest::newRow("negative size") << qint64(-1) << good << false;
    QTest::newRow("empty hash") << qint64(5) << QString() << false;
    QTest::newRow("hash too short") << qint64(5) << good.left(63) << false;
    QTest::newRow("hash not hexadecimal") << qint64(5) << good.left(63) + u'g' << false;
}

void TestGroupMemberDownloads::autoDownloadDecision()
{
    QFETCH(qint64, size);
    QFETCH(QString, hash);
    QFETCH(bool, automatic);
    RoomAttachmentDto attachment;
    attachment.fileName = u"f"_s;
    attachment.size = size;
    attachment.sha256 = hash;
    // Both tests must agree before a file is fetched unasked. The size rule alone would let -1
    // through, so the validity check has to turn that row down.
    QCOMPARE(isValidAttachment(attachment) && shouldAutoDownloadAttachment(attachment.fileName, size), automatic);
}

void TestGroupMemberDownloads::eventFetchesIntoTheRoomFolder()
{
    FakeOwner owner(1);
    MemberFixture member;
    member.restoreServedRoom(owner, roomA);
    // Scripted before the event goes out, because the event alone starts the fetch.
    owner.answer("GET", ownerroute::download, 200, "hello");
    owner.sendEvent(eventJson(roomA, owner.fingerprint(), 1, "messageCreated",
                              messageJson(roomA, u"m"_s, u"OTHER"_s, QString(),
                                          Json::array({attachmentJson(u"../notes.txt"_s, 5, sha256("hello"))}))));
    const QString folder = member.env.filePath(u"Documents"_s);
    QTRY_COMPARE(member.rows("SELECT transfer_state FROM room_attachments", {"transfer_state"}), QStringList{u"ready"_s});
    // The sent name was ../notes.txt. Used as it stands it would land one level up, in
    // Varnesk/notes.txt, which this exact list would also reveal; the file must sit inside the
    // room's own folder under its bare name.
    QCOMPARE(filesUnder(folder), QStringList{u"Varnesk/"_s + roomA + u"/notes.txt"_s});
    QCOMPARE(member.rows("SELECT local_path FROM room_attachments", {"local_path"}),
             QStringList{folder + u"/Varnesk/"_s + roomA + u"/notes.txt"_s});
    const auto request = owner.requests("GET", ownerroute::download).first();
    QCOMPARE(request.query, (QList<std::pair<QString, QString>>{{u"peerId"_s, MemberFixture::localPeerId()}}));
}

void TestGroupMemberDownloads::wrongHashFailsAfterFiveTriesWithNoPartLeft()
{
    LogCapture logs;
    FakeOwner owner(1);
    MemberFixture member;
    MemberFixture::serveRoom(owner);
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    RoomAttachmentsCompanion row = RoomAttachmentsCompanion::insert(roomA, attachmentId, u"m"_s, u"big.bin"_s, 5, sha256("hello"));
    awaitResult(member.db->upsertAttachment(row));
    // HELLO is five bytes long like hello, so the size matches and the hash alone gives the wrong
    // content away.
    owner.answer("GET", ownerroute::download, 200, "HELLO");
    // No event is sent in this test: the row is already stored, and learning the owner's endpoint
    // is what sets its download going. The row therefore has to be written first.
    awaitResult(member.service->refreshOwnerEndpoints({ownerDevice(owner)}));
    QTRY_COMPARE(member.rows("SELECT transfer_state FROM room_attachments", {"transfer_state"}), QStringList{u"failed"_s});
    QCOMPARE(owner.requests("GET", ownerroute::download).size(), 5);
    // Five tries together leave a single log line, not one each.
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"Download attachment "_s + roomA + u'/' + attachmentId + u" failed"_s), 1);
    QVERIFY(filesUnder(member.env.filePath(u"Documents"_s)).isEmpty());
}

// An owner failing every try: five tries with waits of 1, 2, 4 and 8 s between them (tries at
// 0, 1, 3, 7 and 15 s), one log line, the row failed.
void TestGroupMemberDownloads::triesAreSpacedOneTwoFourEightSeconds()
{
    LogCapture logs;
    FakeOwner owner(1);
    // Shared by the delay hook, the owner's handler and the test body, so that tries and waits end
    // up in one list in the order they happened.
    auto steps = std::make_shared<QStringList>();
    MemberFixture member([steps](GroupMemberServiceConfig &config) {
        config.delay = [steps](int seconds) {
            steps->append(u"wait %1"_s.arg(seconds));
            // Records the seconds the service asked for but waits that many milliseconds, so the
            // 15 s of waiting shrink to 15 ms.
            return std::chrono::milliseconds(seconds);
        };
    });
    MemberFixture::serveRoom(owner);
    owner.handle("GET", ownerroute::download, [steps](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
        steps->append(u"try"_s);
        auto answering = request.respondJson(500, Json{{"message", "down"}});
        co_await std::move(answering);
    });
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    awaitResult(member.db->upsertAttachment(
        RoomAttachmentsCompanion::insert(roomA, attachmentId, u"m"_s, u"a.bin"_s, 5, sha256("hello"))));
    awaitResult(member.service->refreshOwnerEndpoints({ownerDevice(owner)}));
    QTRY_COMPARE_WITH_TIMEOUT(member.rows("SELECT transfer_state FROM room_attachments", {"transfer_state"}),
                              QStringList{u"failed"_s}, 60000);
    // The list ends on a try: after the fifth failure there is no further wait.
    QCOMPARE(*steps, (QStringList{u"try"_s, u"wait 1"_s, u"try"_s, u"wait 2"_s, u"try"_s, u"wait 4"_s, u"try"_s,
                                  u"wait 8"_s, u"try"_s}));
    QCOMPARE(logs.count(u"GroupMemberService"_s, u"Download attachment "_s + roomA + u'/' + attachmentId + u" failed"_s), 1);
}

// A second request for an attachment that is downloading joins it: one fetch, both end with it.
void TestGroupMemberDownloads::twoRequestsShareOneDownload()
{
    FakeOwner owner(1);
    MemberFixture member([](GroupMemberServiceConfig &config) {
        // Switches automatic fetching off. Otherwise the endpoint refresh below could start a
        // download before the first explicit request, and the test would no longer show two
        // callers sharing one.
        config.autoDownloadPolicy = [](const QString &, qint64) { return false; };
    });
    MemberFixture::serveRoom(owner);
    auto release = std::make_shared<bool>(false);
    // Holds the answer back until the test sets the flag, which keeps the download in progress for
    // as long as needed. Sleeping with co_await lets the event loop run on meanwhile. The captured
    // pointer lives in the lambda object and not in the coroutine frame, so the handler must stay
    // alive across these sleeps.
    owner.handle("GET", ownerroute::download, [release](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
        while (!*release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        auto answering = request.respond(200, "hello", "application/octet-stream");
        co_await std::move(answering);
    });
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    awaitResult(member.db->upsertAttachment(
        RoomAttachmentsCompanion::insert(roomA, attachmentId, u"m"_s, u"a.txt"_s, 5, sha256("hello"))));
    awaitResult(member.service->refreshOwnerEndpoints({ownerDevice(owner)}));
    bool firstDone = false;
    bool secondDone = false;
    // The service and the flag are passed as parameters because a coroutine copies those into its
    // frame. Captures would dangle, since this temporary lambda is gone at the end of the
    // statement while the task is still suspended.
    auto first = [](std::shared_ptr<GroupMemberService> service, bool *done) -> QCoro::Task<void> {
        co_await service->downloadAttachment(attachmentId, roomA);
        *done = true;
    }(member.service, &firstDone);
    // The second request must not start before the owner has received the first, or it might find
    // no download to join.
    QTRY_COMPARE_WITH_TIMEOUT(owner.requests("GET", ownerroute::download).size(), 1, 60000);
    auto second = [](std::shared_ptr<GroupMemberService> service, bool *done) -> QCoro::Task<void> {
        co_await service->downloadAttachment(attachmentId, roomA);
        *done = true;
    }(member.service, &secondDone);
    // Both callers are still waiting here, which shows that the second neither returned early nor
    // failed because a download was already running.
    QVERIFY(!firstDone && !secondDone);
    *release = true;
    awaitResult(std::move(first));
    awaitResult(std::move(second));
    QVERIFY(firstDone && secondDone);
    QCOMPARE(owner.requests("GET", ownerroute::download).size(), 1);
    QCOMPARE(member.rows("SELECT transfer_state FROM room_attachments", {"transfer_state"}), QStringList{u"ready"_s});
}

void TestGroupMemberDownloads::manualDownloadOfAnInvalidAttachmentFails()
{
    FakeOwner owner(1);
    MemberFixture member;
    MemberFixture::serveRoom(owner);
    member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
    awaitResult(member.service->restoreConnections());
    // Size -1 would pass the size test and skip the saver's size check.
    owner.sendEvent(eventJson(roomA, owner.fingerprint(), 1, "messageCreated",
                              messageJson(roomA, u"m"_s, u"OTHER"_s, QString(),
                                          Json::array({attachmentJson(u"a.bin"_s, -1, sha256("x"))}))));
    // The row reaching pending shows that the event was stored. Only then is the manual download
    // tried, which must refuse the same size that automatic fetching passed over.
    QTRY_COMPARE(member.rows("SELECT transfer_state FROM room_attachments", {"transfer_state"}), QStringList{u"pending"_s});
    try {
        awaitResult(member.service->downloadAttachment(attachmentId, roomA));
        QFAIL("an invalid attachment was downloaded");
    } catch (const FormatException &error) {
        QCOMPARE(error.message(), u"Invalid attachment"_s);
    }
    // The refusal comes before any network traffic: the owner sees no request at all.
    QVERIFY(owner.requests("GET", ownerroute::download).isEmpty());
}

void TestGroupMemberDownloads::joinStoresTheRoomAndConnects()
{
    FakeOwner owner(1);
    MemberFixture member;
    MemberFixture::serveRoom(owner);
    // No room id is given to joinRoom, so the service first asks the owner for its default room.
    // That answer is just the room part of the join answer.
    owner.answerJson("POST", ownerroute::defaultRoom, 200, joinAnswer(roomA, owner.fingerprint(), 40)["room"]);
    owner.answerJson("POST", ownerroute::join, 200, joinAnswer(roomA, owner.fingerprint(), 40));
    QCOMPARE(awaitResult(member.service->joinRoom(ownerDevice(owner))), roomA);
    QCOMPARE(member.rows("SELECT name, local_role, status, owner_port FROM rooms", {"name", "local_role", "status", "owner_port"}),
             QStringList{u"Team|member|active|"_s + QString::number(owner.port())});
    // The 40 from the join answer becomes the stored cursor, and the first event fetch below then
    // asks for since=40 instead of the whole history.
    QCOMPARE(member.rows("SELECT last_room_seq FROM room_cursors", {"last_room_seq"}), QStringList{u"40"_s});
    QCOMPARE(member.rows("SELECT count(*) AS n FROM room_members", {"n"}), QStringList{u"2"_s});
    // The connection is made in the background and may not be up when joinRoom returns.
    QTRY_COMPARE(owner.subscribeFrames().size(), 2);
    QTRY_COMPARE(owner.requests("GET", ownerroute::events).size(), 1);
    QCOMPARE(owner.requests("GET", ownerroute::events).first().query,
             (QList<std::pair<QString, QString>>{{u"since"_s, u"40"_s}}));
    const Json body = Json::parse(owner.requests("POST", ownerroute::join).first().body.toStdString());
    QCOMPARE(body.dump(), Json({{"roomId", utf8(roomA)}, {"peerId", utf8(MemberFixture::localPeerId())}, {"alias", "Member"}}).dump());
}

// Each row spoils one thing. In the first, asked and answered ids agree, so the id's form must be
// refused; then the answer names a different room, then a different owner's fingerprint. In the
// last the answer is consistent, but the room is already stored as this device's own.
void TestGroupMemberDownloads::forgedJoinAnswersStoreNothing_data()
{
    QTest::addColumn<QString>("askedRoom");
    QTest::addColumn<QString>("answeredRoom");
    QTest::addColumn<bool>("answerNamesOwner");
    QTest::addColumn<bool>("ownRoomStored");
    QTest::newRow("traversal room id") << u"../../.config/autostart"_s << u"../../.config/autostart"_s << true << false;
    QTest::newRow("another room") << roomA << u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s << true << false;
    QTest::newRow("another owner") << roomA << roomA << false << false;
    QTest::newRow("over this device's own room") << roomA << roomA << true << true;
}

void TestGroupMemberDownloads::forgedJoinAnswersStoreNothing()
{
    QFETCH(QString, askedRoom);
    QFETCH(QString, answeredRoom);
    QFETCH(bool, answerNamesOwner);
    QFETCH(bool, ownRoomStored);
    FakeOwner owner(1);
    MemberFixture member;
    if (ownRoomStored)
        awaitResult(member.db->upsertRoom(RoomsCompanion::insert(roomA, MemberFixture::localPeerId(), 1, LocalRole::Owner)));
    // Taken before the join so that the same check serves both cases: an empty table must stay
    // empty, and the own room must keep its owner and the Owner role.
    const QStringList before = member.rows("SELECT room_id, owner_peer_id, local_role FROM rooms",
                                           {"room_id", "owner_peer_id", "local_role"});
    owner.answerJson("POST", ownerroute::join, 200,
                     joinAnswer(answeredRoom, answerNamesOwner ? owner.fingerprint() : testTlsPair(2).fingerprint, 0));
    QVERIFY_THROWS_EXCEPTION(VarneskException, awaitResult(member.service->joinRoom(ownerDevice(owner), askedRoom)));
    QCOMPARE(member.rows("SELECT room_id, owner_peer_id, local_role FROM rooms", {"room_id", "owner_peer_id", "local_role"}),
             before);
    QVERIFY(member.rows("SELECT room_id FROM room_members", {"room_id"}).isEmpty());
    // Searches the fixture's whole folder, not just Documents, since a room id with ../ in it
    // could lead out of there.
    QVERIFY(filesUnder(member.env.path()).filter(u"autostart"_s).isEmpty());
}

void TestGroupMemberDownloads::leaveAndAliasReachTheOwner()
{
    LogCapture logs;
    FakeOwner owner(1);
    MemberFixture::serveRoom(owner);
    owner.answer("POST", ownerroute::leave, 200, "{}");
    owner.answer("PUT", ownerroute::profile, 204);
    const QString roomB = u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s;
    {
        // A fresh service that has not restored: the stored endpoints name the owners.
        MemberFixture member;
        member.storeMemberRoom(roomA, owner.fingerprint(), owner.port(), true);
        awaitResult(member.db->upsertRoom(RoomsCompanion::insert(roomB, u"NOENDPOINT"_s, 1, LocalRole::Member)));
        awaitResult(member.service->updateLocalAlias(u"  New name "_s));
        const auto profiles = owner.requests("PUT", ownerroute::profile);
        // Two rooms are stored but one request goes out: the second room has no known endpoint, so
        // it is skipped with a log line and does not stop the first from being told.
        QCOMPARE(profiles.size(), 1);
        QCOMPARE(profiles[0].body, QByteArray(R"({"peerId":")") + MemberFixture::localPeerId().toLatin1()
                                        + QByteArray(R"(","alias":"New name"})"));
        QCOMPARE(logs.count(u"GroupMemberService"_s, u"Alias update for "_s + roomB + u" skipped: owner endpoint unknown"_s), 1);
        // Blanks trim to nothing, so no request is sent and the count stays at one.
        awaitResult(member.service->updateLocalAlias(u"   "_s));
        QCOMPARE(owner.requests("PUT", ownerroute::profile).size(), 1);

        // Brings the connection up first, so that leaving has one to close.
        awaitResult(member.service->restoreConnections());
        awaitResult(member.service->leaveRoom(roomA));
        QCOMPARE(member.rows("SELECT status FROM rooms WHERE room_id = ?", {"status"}, {roomA}), QStringList{u"left"_s});
        // The room is already marked left locally at this point, while the owner may hear of it a
        // little later.
        QTRY_COMPARE(owner.requests("POST", ownerroute::leave).size(), 1);
        QVERIFY(!member.service->hasActiveOwnerConnection(owner.fingerprint()));
    }
    // The first fixture ended with the block above, so this one starts afresh with a room that the
    // device itself owns. Leaving it is refused and the row stays active.
    MemberFixture member;
    awaitResult(member.db->upsertRoom(RoomsCompanion::insert(roomA, MemberFixture::localPeerId(), 1, LocalRole::Owner)));
    QVERIFY_THROWS_EXCEPTION(StateError, awaitResult(member.service->leaveRoom(roomA)));
    QCOMPARE(member.rows("SELECT status FROM rooms", {"status"}), QStringList{u"active"_s});
}

void TestGroupMemberDownloads::typedEndpoints_data()
{
    // The expected column holds either the word known, for a match with the device on the list, or
    // the exact text of the error.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks") << u"   "_s << u"Owner endpoint is empty"_s;
    QTest::newRow("only a scheme") << u"http://"_s << u"Invalid owner endpoint"_s;
    QTest::newRow("known device, no port") << u"127.0.0.1"_s << u"known"_s;
    QTest::newRow("known device and its port") << u"https://127.0.0.1:4000"_s << u"known"_s;
    // Port 1 differs from the known device's 4000, so the matching address is not enough and the
    // service has to look for an owner there. The row relies on nothing listening on that loopback
    // port.
    QTest::newRow("another port, nobody there") << u"http://127.0.0.1:1"_s << u"No Varnesk owner found at 127.0.0.1:1"_s;
}

void TestGroupMemberDownloads::typedEndpoints()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    MemberFixture member;
    Device known;
    known.ip = u"127.0.0.1"_s;
    known.port = 4000;
    known.fingerprint = u"KNOWN"_s;
    QString result;
    try {
        const Device device = awaitResult(member.service->resolveOwnerEndpoint(text, {known}));
        // An unexpected device is turned into text, so a failing comparison shows which one was
        // found.
        result = device.fingerprint == u"KNOWN" ? u"known"_s : device.toString();
    } catch (const VarneskException &error) {
        result = error.message();
    }
    QCOMPARE(result, expected);
}

// Starts a QCoreApplication, which provides the event loop the coroutines and sockets need without
// requiring a display.
QTEST_GUILESS_MAIN(TestGroupMemberDownloads)
#include "tst_groupmemberdownloads.moc"
