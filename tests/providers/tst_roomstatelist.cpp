/*
 * Runs a RoomStateList against an AppDatabase in a temporary environment and checks which state
 * objects a write replaces. For each test, init() stores three rooms and opens a change watch;
 * every loaded signal passes the watch's value to RoomStateList::apply, and the step it returns is
 * appended to m_steps. The tests write to the database, wait for the watch to settle, then compare
 * the last step, the room order and the identity of the state objects. The last test goes round
 * the watch and applies a whole reading built by hand.
 */
#include "db/appdatabase.h"
#include "db/roomstorefixture.h"
#include "db/sqlitedatabase.h"
#include "providers/roomstatelist.h"
#include "providers/roomstaterows.h"
#include "support/tempenv.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

// The write column of the data table travels in a QVariant, which needs this declaration at global
// scope. The type is spelled out because the Write alias only follows below.
Q_DECLARE_METATYPE(std::function<QCoro::Task<void>(varnesk::AppDatabase &)>)

namespace {

using Write = std::function<QCoro::Task<void>(AppDatabase &)>;

const QString me = u"ME"_s;

QStringList roomIds(const RoomStateList &list)
{
    QStringList out;
    for (const RoomStateList::State &state : list.states())
        out << state->roomId;
    return out;
}

// A coroutine: roomId is taken by value so that it lives in the frame across the co_await, while
// db is a reference and must outlive the task.
QCoro::Task<void> postTo(AppDatabase &db, QString roomId)
{
    RoomMessagesCompanion message = RoomMessagesCompanion::insert(roomId, u"m1"_s, 1, u"OWNER"_s, 5);
    message.sendState = MessageSendState::Committed;
    co_await db.commitNumberedMessage(message);
}

} // namespace

// The rooms list over the store's change watch: what a write did not change keeps its object.
class TestRoomStateList : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> m_env;
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<RoomsChangeWatch> m_watch;
    RoomStateList m_list;
    // One entry for each loaded signal, so its size is 1 after init() and 2 after one further
    // write.
    QList<RoomStatesStep> m_steps;

    AppDatabase &db() { return *m_db; }
    // Spins the event loop until the watch has stopped loading, and gives false if that takes more
    // than 10 seconds.
    bool settle()
    {
        return QTest::qWaitFor([&] { return !m_watch->isLoading(); }, 10000);
    }

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    void init()
    {
        m_env = std::make_unique<TempEnv>();
        m_db = std::make_unique<AppDatabase>(m_env->path());
        // QtTest uses one object for all tests and data rows, so states and steps left by the
        // previous row must be dropped here.
        m_list = RoomStateList();
        m_steps.clear();
        // The numbers 1, 2 and 3 together with the owner fix the expected order: the room owned by
        // me comes first despite its 2, then joined (1) and other (3).
        sync(db().upsertRoom(RoomsCompanion::insert(u"joined"_s, u"OWNER"_s, 1, LocalRole::Member)));
        sync(db().upsertRoom(RoomsCompanion::insert(u"mine"_s, me, 2, LocalRole::Owner)));
        sync(db().upsertRoom(RoomsCompanion::insert(u"other"_s, u"OWNER"_s, 3, LocalRole::Member)));
        m_watch = db().watchRoomsWithOwnerStatusChanges(me);
        // Connected before listen(), so that the first load is recorded as step one.
        connect(m_watch.get(), &WatchStreamBase::loaded, this, [this] {
            m_steps << m_list.apply(*m_watch->value(), [](const RoomWithOwnerStatus &row) {
                return roomStateWithPresence(row, me, nullptr);
            });
        });
        m_watch->listen();
        QVERIFY(settle());
    }

    void cleanup()
    {
        // The watch is dropped while its database is still open; the database is closed before its
        // object goes, and the environment holding its path goes last.
        m_watch.reset();
        if (m_db)
            sync(db().close());
        m_db.reset();
        m_env.reset();
    }

    void firstLoadListsEveryRoom()
    {
        // The three upserts in init() ran before the watch was listening, so they arrive together
        // as a single step.
        QCOMPARE(m_steps.size(), 1);
        QCOMPARE(m_steps.first().changed, (QStringList{u"mine"_s, u"joined"_s, u"other"_s}));
        QCOMPARE(roomIds(m_list), (QStringList{u"mine"_s, u"joined"_s, u"other"_s}));
        QCOMPARE(m_list.values().size(), 3);
        QVERIFY(m_list.state(u"mine"_s)->isOwner);
    }

    void writeChangesOnlyItsRoom_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("order");
        const QStringList all{u"mine"_s, u"joined"_s, u"other"_s};

        QTest::newRow("unread")
            << Write([](AppDatabase &d) { return d.incrementUnread(u"joined"_s); }) << QStringList{u"joined"_s}
            << QStringList() << all;
        QTest::newRow("a message: nothing the list shows")
            << Write([](AppDatabase &d) { return postTo(d, u"other"_s); }) << QStringList() << QStringList() << all;
        QTest::newRow("a member joins")
            << Write([](AppDatabase &d) {
                   return d.upsertMember(RoomMembersCompanion::insert(u"mine"_s, u"A"_s, MemberRole::Member, 10));
               })
            << QStringList{u"mine"_s} << QStringList() << all;
        // Its number 2 lies between joined (1) and other (3), so it must be inserted there and not
        // appended.
        QTest::newRow("a new room, in its place")
            << Write([](AppDatabase &d) {
                   return d.upsertRoom(RoomsCompanion::insert(u"new"_s, u"OWNER"_s, 2, LocalRole::Member));
               })
            << QStringList{u"new"_s} << QStringList()
            << QStringList{u"mine"_s, u"joined"_s, u"new"_s, u"other"_s};
        QTest::newRow("a room left")
            << Write([](AppDatabase &d) { return d.updateRoomStatus(u"joined"_s, RoomStatus::Left); })
            << QStringList() << QStringList{u"joined"_s} << QStringList{u"mine"_s, u"other"_s};
    }

    void writeChangesOnlyItsRoom()
    {
        QFETCH(Write, write);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, removed);
        // Taken before the write, so that the objects the list held then can be compared with
        // those it holds afterwards.
        const QHash<QString, RoomStateList::State> before = [&] {
            QHash<QString, RoomStateList::State> held;
            for (const RoomStateList::State &state : m_list.states())
                held.insert(state->roomId, state);
            return held;
        }();
        sync(write(db()));
        QVERIFY(settle());
        // Even a write that changes nothing in the list must bring a second loaded signal; its
        // step is then empty.
        QCOMPARE(m_steps.size(), 2);
        QCOMPARE(m_steps.last().changed, changed);
        QCOMPARE(m_steps.last().removed, removed);
        QTEST(roomIds(m_list), "order");
        for (const RoomStateList::State &state : m_list.states()) {
            // For the new room the hash has no entry and value() gives a default State, which the
            // listed state must differ from.
            if (changed.contains(state->roomId))
                QVERIFY(state != before.value(state->roomId));
            else
                QVERIFY2(state == before.value(state->roomId), qPrintable(state->roomId));
        }
    }

    // A whole reading again (as after a write that named no room) keeps every unchanged state.
    void wholeLoadKeepsUnchangedStates()
    {
        const QList<RoomStateList::State> before = m_list.states();
        RoomsChange whole;
        whole.whole = true;
        whole.rooms = sync(db().getRoomsWithOwnerStatus(me));
        // Applied straight to the list, so m_steps does not grow; the same row conversion as in
        // init() is used, since a different one could make equal rows yield different states.
        const RoomStatesStep step = m_list.apply(whole, [](const RoomWithOwnerStatus &row) {
            return roomStateWithPresence(row, me, nullptr);
        });
        QVERIFY(step.isEmpty());
        QCOMPARE(m_list.states(), before);
    }
};

QTEST_GUILESS_MAIN(TestRoomStateList)
#include "tst_roomstatelist.moc"
