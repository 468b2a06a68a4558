/*
 * Checks that a change watch, once its first load has read everything, reads only the rows a write
 * touched. Before each test a fresh store is filled with three rooms and two members. A Loads
 * object listens to a watch and collects what it loads; the test then runs a write through sync(),
 * waits until the watch is idle and compares the last load with the expected ids. Data rows carry
 * the write itself as a function, so one test body serves several kinds of write.
 */
#include "db/appdatabase.h"
#include "db/roomstorefixture.h"
#include "db/sqlitedatabase.h"
#include "support/tempenv.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

// Write must be a known metatype to serve as a QTest column, and the macro has to stand at global
// scope, hence the full type here and the short alias only below.
Q_DECLARE_METATYPE(std::function<QCoro::Task<void>(varnesk::AppDatabase &)>)

namespace {

using Write = std::function<QCoro::Task<void>(AppDatabase &)>;

RoomMembersCompanion member(const QString &roomId, const QString &peerId, MemberStatus status)
{
    RoomMembersCompanion m = RoomMembersCompanion::insert(roomId, peerId, MemberRole::Member, 10);
    m.alias = peerId + u" device"_s;
    m.memberStatus = status;
    return m;
}

QStringList roomIds(const RoomsChange &change)
{
    QStringList out;
    for (const RoomWithOwnerStatus &row : change.rooms)
        out << row.room.roomId;
    return out;
}

QStringList peerIds(const MembersChange &change)
{
    QStringList out;
    for (const OrderedMember &row : change.members)
        out << row.member.peerId;
    return out;
}

// The loads of a change watch after its first one.
template<typename Change>
struct Loads
{
    // The slot captures this, so the object must stay where it was built: a copy would leave the
    // connection filling the first one's list. this->watch is spelled out because the constructor
    // parameter has the same name and is not captured.
    explicit Loads(KeyedChangeWatch<Change> &watch) : watch(watch)
    {
        QObject::connect(&watch, &WatchStreamBase::loaded, [this] { all << *this->watch.value(); });
    }
    // Gives true only for one single load that is whole. The size is tested before first(), which
    // must not be called on an empty list.
    bool listen()
    {
        watch.listen();
        return settle() && all.size() == 1 && all.first().whole;
    }
    // Returns at once when nothing is loading, so a test calls it only after waiting for the
    // write; otherwise it could pass before the load has begun.
    bool settle()
    {
        return QTest::qWaitFor([&] { return !watch.isLoading(); }, 10000);
    }
    KeyedChangeWatch<Change> &watch;
    // Index 0 is the whole first load; changes start at index 1.
    QList<Change> all;
};

} // namespace

// The rail's and the device list's change path: a load reads only what writes touched.
class TestRoomListChanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> m_env;
    std::unique_ptr<AppDatabase> m_db;

    AppDatabase &db() { return *m_db; }

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    void init()
    {
        m_env = std::make_unique<TempEnv>();
        m_db = std::make_unique<AppDatabase>(m_env->path());
        // The creation values 1, 2 and 3 and the one room owned by "ME" fix the expected order.
        // "joined" starts with no unread messages and 2 members, the base for the counts in the
        // data rows.
        sync(db().upsertRoom(RoomsCompanion::insert(u"joined"_s, u"OWNER"_s, 1, LocalRole::Member)));
        sync(db().upsertRoom(RoomsCompanion::insert(u"mine"_s, u"ME"_s, 2, LocalRole::Owner)));
        sync(db().upsertRoom(RoomsCompanion::insert(u"other"_s, u"OWNER"_s, 3, LocalRole::Member)));
        sync(db().upsertMember(member(u"joined"_s, u"A"_s, MemberStatus::Online)));
        sync(db().upsertMember(member(u"joined"_s, u"B"_s, MemberStatus::Offline)));
    }

    void cleanup()
    {
        // The store is closed and destroyed before the environment whose path it uses.
        if (m_db)
            sync(db().close());
        m_db.reset();
        m_env.reset();
    }

    void roomsReadWhatChanged_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QStringList>("rooms");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<qint64>("unread"); // of the first room read
        QTest::addColumn<qint64>("members");

        QTest::newRow("unread")
            << Write([](AppDatabase &d) { return d.incrementUnread(u"joined"_s); }) << QStringList{u"joined"_s}
            << QStringList() << qint64(1) << qint64(2);
        QTest::newRow("a member joins")
            << Write([](AppDatabase &d) { return d.upsertMember(member(u"joined"_s, u"C"_s, MemberStatus::Online)); })
            << QStringList{u"joined"_s} << QStringList() << qint64(0) << qint64(3);
        QTest::newRow("a member is removed")
            << Write([](AppDatabase &d) { return d.removeMember(u"joined"_s, u"A"_s); }) << QStringList{u"joined"_s}
            << QStringList() << qint64(0) << qint64(1);
        QTest::newRow("a new room")
            << Write([](AppDatabase &d) {
                   return d.upsertRoom(RoomsCompanion::insert(u"new"_s, u"OWNER"_s, 9, LocalRole::Member));
               })
            << QStringList{u"new"_s} << QStringList() << qint64(0) << qint64(0);
        // The room turns up in gone and not in rooms, so the test body does not look at the two
        // counts of this row.
        QTest::newRow("a room left")
            << Write([](AppDatabase &d) { return d.updateRoomStatus(u"other"_s, RoomStatus::Left); })
            << QStringList() << QStringList{u"other"_s} << qint64(0) << qint64(0);
    }
    void roomsReadWhatChanged()
    {
        QFETCH(Write, write);
        auto watch = db().watchRoomsWithOwnerStatusChanges(u"ME"_s);
        Loads loads(*watch);
        QVERIFY(loads.listen());
        // This device's rooms first, then by creation.
        QCOMPARE(roomIds(loads.all.first()), (QStringList{u"mine"_s, u"joined"_s, u"other"_s}));
        sync(write(db()));
        QVERIFY(loads.settle());
        QCOMPARE(loads.all.size(), 2);
        const RoomsChange &change = loads.all.last();
        QVERIFY(!change.whole);
        QTEST(roomIds(change), "rooms");
        QTEST(change.gone, "gone");
        if (!change.rooms.isEmpty()) {
            QTEST(change.rooms.first().room.unreadCount, "unread");
            QTEST(change.rooms.first().memberCount, "members");
        }
    }

    // Writes to several rooms during a load: one more load, which reads those rooms only.
    void roomsBurstFoldsIntoOneLoad()
    {
        auto watch = db().watchRoomsWithOwnerStatusChanges(u"ME"_s);
        Loads loads(*watch);
        QVERIFY(loads.listen());
        // All three writes are issued before any is waited for, so they can overlap with a load.
        // The first may start a load on its own and the rest share the next, which makes at most 3
        // with the whole one.
        auto first = db().incrementUnread(u"joined"_s);
        auto second = db().incrementUnread(u"other"_s);
        auto third = db().incrementUnread(u"joined"_s);
        sync(std::move(first));
        sync(std::move(second));
        sync(std::move(third));
        QVERIFY(loads.settle());
        QVERIFY(loads.all.size() <= 3);
        // The last word on each room read is its count after every write.
        QMap<QString, qint64> unread;
        // Later loads overwrite earlier ones: "joined" may be read at 1 and again at 2, and the 2
        // is what stays.
        for (qsizetype i = 1; i < loads.all.size(); ++i) {
            QVERIFY(!loads.all[i].whole);
            for (const RoomWithOwnerStatus &row : loads.all[i].rooms)
                unread[row.room.roomId] = row.room.unreadCount;
        }
        QCOMPARE(unread, (QMap<QString, qint64>{{u"joined"_s, 2}, {u"other"_s, 1}}));
    }

    void membersReadWhatChanged_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<int>("status"); // of the first member read
        QTest::addColumn<bool>("loads");

        QTest::newRow("joins")
            << Write([](AppDatabase &d) { return d.upsertMember(member(u"joined"_s, u"C"_s, MemberStatus::Online)); })
            << QStringList{u"C"_s} << int(MemberStatus::Online) << true;
        QTest::newRow("goes offline")
            << Write([](AppDatabase &d) { return d.updateMemberStatus(u"joined"_s, u"A"_s, MemberStatus::Offline); })
            << QStringList{u"A"_s} << int(MemberStatus::Offline) << true;
        // A removed member is still delivered as a row, with the status Removed, unlike a room
        // left, which is named in gone.
        QTest::newRow("removed")
            << Write([](AppDatabase &d) { return d.removeMember(u"joined"_s, u"B"_s); }) << QStringList{u"B"_s}
            << int(MemberStatus::Removed) << true;
        // The peer id "A" also exists in the watched room, so this shows that the watch goes by
        // room.
        QTest::newRow("another room")
            << Write([](AppDatabase &d) { return d.upsertMember(member(u"other"_s, u"A"_s, MemberStatus::Online)); })
            << QStringList() << 0 << false;
    }
    void membersReadWhatChanged()
    {
        QFETCH(Write, write);
        QFETCH(bool, loads);
        auto watch = db().watchMemberChanges(u"joined"_s);
        Loads changes(*watch);
        QVERIFY(changes.listen());
        QCOMPARE(peerIds(changes.all.first()), (QStringList{u"A"_s, u"B"_s}));
        QVERIFY(changes.all.first().members[0].order < changes.all.first().members[1].order);
        sync(write(db()));
        QVERIFY(changes.settle());
        QCOMPARE(changes.all.size(), loads ? 2 : 1);
        // Without a second load, last() would be the whole first one.
        if (!loads)
            return;
        const MembersChange &change = changes.all.last();
        QVERIFY(!change.whole);
        QTEST(peerIds(change), "members");
        QTEST(int(change.members.first().member.memberStatus), "status");
        QVERIFY(change.gone.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRoomListChanges)
#include "tst_roomlistchanges.moc"
