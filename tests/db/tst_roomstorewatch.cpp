/*
 * Exercises the watch streams of AppDatabase: a stream loads once when listened to, loads again
 * when a store write touches what it shows, and merges writes that arrive while it is loading or
 * paused. Each test starts on a fresh temporary store from init(), takes a stream from a watch
 * method, calls listen() and then writes through the store. Load counts are the main evidence,
 * since settled() fails on one load too many as well as on one too few. Some tests change the
 * database file directly to make a load fail.
 */
#include "db/appdatabase.h"
#include "db/roomstorefixture.h"
#include "db/sqlitedatabase.h"
#include "support/logcapture.h"
#include "support/tempenv.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

RoomMembersCompanion member(const QString &roomId, const QString &peerId)
{
    return RoomMembersCompanion::insert(roomId, peerId, MemberRole::Member, 1);
}

// Waits until the stream has finished `count` loads and is idle.
bool settled(WatchStreamBase &watch, int count)
{
    // The wait uses >= so that an extra load ends it at once, and the exact comparison below turns
    // that into a failure. With count 2, a third finished load gives false without waiting out the
    // five seconds.
    if (!QTest::qWaitFor([&] { return watch.loadCount() >= count && !watch.isLoading(); }, 5000))
        return false;
    return watch.loadCount() == count;
}

} // namespace

class TestRoomStoreWatch : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> m_env;
    // Declared after m_env, so that implicit destruction also takes the store down before the
    // environment it was opened in.
    std::unique_ptr<AppDatabase> m_db;

    AppDatabase &db() { return *m_db; }

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    // QtTest runs this before each data row too, so no row sees another's writes. The sizes
    // checked below rest on this seed: two rooms, and one member, me, in r1.
    void init()
    {
        m_env = std::make_unique<TempEnv>();
        m_db = std::make_unique<AppDatabase>(m_env->path());
        sync(db().upsertRoom(RoomsCompanion::insert(u"r1"_s, u"me"_s, 1, LocalRole::Owner)));
        sync(db().upsertRoom(RoomsCompanion::insert(u"r2"_s, u"peer"_s, 2, LocalRole::Member)));
        sync(db().upsertMember(member(u"r1"_s, u"me"_s)));
    }

    void cleanup()
    {
        // The store is closed and destroyed before m_env, whose path it uses. After
        // closingTheStoreEndsEveryStream() it is closed already, so close() must accept a second
        // call.
        sync(db().close());
        m_db.reset();
        m_env.reset();
    }

    void firstLoadNeedsNoWrite()
    {
        auto watch = db().watchMembers(u"r1"_s);
        QSignalSpy loaded(watch.get(), &WatchStreamBase::loaded);
        QVERIFY(!watch->value());
        watch->listen();
        QVERIFY(loaded.wait());
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(watch->value()->size(), 1);
        QCOMPARE(watch->value()->at(0).peerId, u"me"_s);
        QVERIFY(settled(*watch, 1));
        // One listen() per stream: a second call throws even though the first load is long done.
        QVERIFY_THROWS_EXCEPTION(StateError, watch->listen());
    }

    // Writes that land while a load runs cost exactly one more load, not one each.
    void burstDuringALoadGivesOneMoreLoad()
    {
        auto watch = db().watchRoomTimeline(u"r1"_s);
        watch->listen();
        QVERIFY(watch->isLoading()); // the first load is scheduled; nothing has run yet
        // QCoro tasks start when they are created, so all twenty inserts are under way before the
        // next loop waits for the first. Waiting inside the first loop would let loads finish
        // between writes and push the count past 2.
        std::vector<QCoro::Task<bool>> writes;
        for (int i = 1; i <= 20; ++i)
            writes.push_back(db().insertMessageIfAbsent(
                RoomMessagesCompanion::insert(u"r1"_s, u"m"_s + QString::number(i), i, u"me"_s, i)));
        for (auto &write : writes)
            QVERIFY(sync(std::move(write)));
        QVERIFY(settled(*watch, 2));
        QCOMPARE(watch->value()->messages.size(), 20);
    }

    // Members and timeline are watched for r1 alone, the rooms stream spans both rooms, so a
    // member write in r2 reloads just the last. init() stores no attachment, yet the attachment
    // row expects a timeline load: the write itself notifies, whether or not it matched a row.
    void roomFilter_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("membersLoads");
        QTest::addColumn<bool>("timelineLoads");
        QTest::addColumn<bool>("roomsLoads");
        QTest::newRow("member of this room") << u"member r1"_s << true << true << true;
        QTest::newRow("member of another room") << u"member r2"_s << false << false << true;
        QTest::newRow("message of this room") << u"message r1"_s << false << true << false;
        QTest::newRow("message of another room") << u"message r2"_s << false << false << false;
        QTest::newRow("attachment of this room") << u"attachment r1"_s << false << true << false;
        QTest::newRow("room of another room") << u"room r2"_s << false << false << true;
        QTest::newRow("stale uploads, every room") << u"stale"_s << false << true << false;
        QTest::newRow("cursor") << u"cursor r1"_s << false << false << false;
    }

    void roomFilter()
    {
        QFETCH(QString, write);
        QFETCH(bool, membersLoads);
        QFETCH(bool, timelineLoads);
        QFETCH(bool, roomsLoads);
        auto members = db().watchMembers(u"r1"_s);
        auto timeline = db().watchRoomTimeline(u"r1"_s);
        auto rooms = db().watchRoomsWithOwnerStatus(u"me"_s);
        for (WatchStreamBase *w : std::initializer_list<WatchStreamBase *>{members.get(), timeline.get(), rooms.get()}) {
            w->listen();
            QVERIFY(settled(*w, 1));
            w->pause(); // notifications are noted, and resume() shows whether one came
        }
        // "member r2" gives r2. The bare word "stale" has no second field, and its branch below
        // takes no room.
        const QString roomId = write.section(u' ', 1);
        if (write.startsWith(u"member"_s))
            sync(db().updateMemberStatus(roomId, u"me"_s, MemberStatus::Online));
        else if (write.startsWith(u"message"_s))
            sync(db().insertOptimisticMessage(roomId, u"m"_s, u"me"_s, 1, MessageKind::Text, u"x"_s));
        else if (write.startsWith(u"attachment"_s))
            sync(db().updateAttachmentState(roomId, u"a"_s, AttachmentTransferState::Ready));
        else if (write.startsWith(u"room"_s))
            sync(db().incrementUnread(roomId));
        else if (write.startsWith(u"cursor"_s))
            sync(db().upsertCursor(RoomCursorsCompanion::insert(roomId, u"peer"_s)));
        else
            sync(db().failStaleUploads());
        for (WatchStreamBase *w : std::initializer_list<WatchStreamBase *>{members.get(), timeline.get(), rooms.get()})
            w->resume();
        // resume() has to schedule an owed load before it returns, since the flags are read here
        // without another wait. settled() then checks the count: 2 for a stream that reloaded, 1
        // for one left alone.
        QCOMPARE(members->isLoading(), membersLoads);
        QCOMPARE(timeline->isLoading(), timelineLoads);
        QCOMPARE(rooms->isLoading(), roomsLoads);
        QVERIFY(settled(*members, membersLoads ? 2 : 1));
        QVERIFY(settled(*timeline, timelineLoads ? 2 : 1));
        QVERIFY(settled(*rooms, roomsLoads ? 2 : 1));
    }

    void pausedThenResumedLoadsOnce()
    {
        auto watch = db().watchMembers(u"r1"_s);
        watch->listen();
        QVERIFY(settled(*watch, 1));
        watch->pause();
        for (int i = 0; i < 3; ++i)
            sync(db().upsertMember(member(u"r1"_s, u"p"_s + QString::number(i))));
        QVERIFY(!watch->isLoading());
        watch->resume();
        // Three writes noted during the pause collapse into one load: count 2, and four members,
        // me plus p0 to p2.
        QVERIFY(settled(*watch, 2));
        QCOMPARE(watch->value()->size(), 4);
    }

    void cancelledStreamLoadsNoMore()
    {
        auto watch = db().watchMembers(u"r1"_s);
        watch->listen();
        QVERIFY(settled(*watch, 1));
        watch->cancel();
        sync(db().upsertMember(member(u"r1"_s, u"late"_s)));
        // Unlike a paused stream, a cancelled one needs no resume() to show its state: flag and
        // count stay as the first load left them.
        QVERIFY(!watch->isLoading());
        QCOMPARE(watch->loadCount(), 1);
    }

    void failedLoadKeepsTheStream()
    {
        auto watch = db().watchRoomsWithOwnerStatus(u"me"_s);
        QSignalSpy failed(watch.get(), &WatchStreamBase::failed);
        watch->listen();
        QVERIFY(settled(*watch, 1));
        const QString path = QDir(m_env->path()).filePath(AppDatabase::fileName);
        openFile(path)->executeScript("ALTER TABLE room_members RENAME TO hidden");
        // The rename bypasses the store and notifies nobody, so a store write has to start the
        // load that fails. incrementUnread() still succeeds without the renamed table.
        sync(db().incrementUnread(u"r1"_s));
        QVERIFY(failed.wait());
        QVERIFY(failed[0][0].toString().contains(u"room_members"_s));
        QVERIFY(watch->error());
        QCOMPARE(watch->value()->size(), 2); // the last good value stays

        openFile(path)->executeScript("ALTER TABLE hidden RENAME TO room_members");
        sync(db().incrementUnread(u"r1"_s));
        // Failed loads count too: 1 from listen(), 2 failed, 3 after the name is back. The unread
        // count is 2 because the increment whose load failed was stored all the same.
        QVERIFY(settled(*watch, 3));
        QVERIFY(!watch->error());
        QCOMPARE(watch->value()->at(0).room.unreadCount, 2);
    }

    void closingTheStoreEndsEveryStream()
    {
        auto members = db().watchMembers(u"r1"_s);
        auto rooms = db().watchRoomsWithOwnerStatus(u"me"_s);
        QSignalSpy membersDone(members.get(), &WatchStreamBase::finished);
        QSignalSpy roomsDone(rooms.get(), &WatchStreamBase::finished);
        members->listen();
        rooms->listen();
        QVERIFY(settled(*members, 1));
        QVERIFY(settled(*rooms, 1));
        sync(db().close());
        // Checked without a further wait, so close() must have ended both streams by the time its
        // task completes.
        QCOMPARE(membersDone.size(), 1);
        QCOMPARE(roomsDone.size(), 1);
        QVERIFY(members->isClosed());
        QVERIFY_THROWS_EXCEPTION(StateError, sync(db().upsertMember(member(u"r1"_s, u"after"_s))));
        QVERIFY(!members->isLoading());
        QCOMPARE(members->loadCount(), 1);
    }

    // A listener that throws is logged; the stream keeps loading on later writes.
    void throwingListenerKeepsTheStream_data()
    {
        QTest::addColumn<bool>("onFailure");
        QTest::newRow("listener of loaded") << false;
        QTest::newRow("listener of failed") << true;
    }

    void throwingListenerKeepsTheStream()
    {
        QFETCH(bool, onFailure);
        LogCapture log;
        auto watch = db().watchRoomsWithOwnerStatus(u"me"_s);
        const auto thrower = [] { throw StateError(u"listener broke"_s); };
        if (onFailure)
            connect(watch.get(), &WatchStreamBase::failed, this, thrower);
        else
            connect(watch.get(), &WatchStreamBase::loaded, this, thrower);
        const QString path = QDir(m_env->path()).filePath(AppDatabase::fileName);
        // Renamed before listen(), so that the very first load already fails and reaches the
        // listener of failed.
        if (onFailure)
            openFile(path)->executeScript("ALTER TABLE room_members RENAME TO hidden");
        watch->listen();
        QVERIFY(settled(*watch, 1));
        QCOMPARE(log.count(u"WatchStream"_s, u"A listener of a room store stream failed"_s, QtWarningMsg), 1);
        sync(db().incrementUnread(u"r1"_s));
        QVERIFY(settled(*watch, 2));
        // One warning for each throwing call: the first load logged one, and this second load
        // proves the stream survived it.
        QCOMPARE(log.count(u"WatchStream"_s, u"A listener of a room store stream failed"_s, QtWarningMsg), 2);
        if (onFailure)
            openFile(path)->executeScript("ALTER TABLE hidden RENAME TO room_members");
    }

    void streamOutlivesNothing()
    {
        // A stream dropped while its load runs never touches it again.
        auto watch = db().watchRoomTimeline(u"r1"_s);
        watch->listen();
        QTRY_VERIFY(watch->isLoading());
        watch.reset();
        // The store must still answer after losing a stream in mid-load, with the one member from
        // init().
        QCOMPARE(sync(db().getMembers(u"r1"_s)).size(), 1);
    }
};

// A core application's event loop is enough here. The moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRoomStoreWatch)
#include "tst_roomstorewatch.moc"
