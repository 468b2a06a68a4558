/*
 * Opens room stores on real files and checks which file is chosen, what schema it ends up with and
 * how opening and closing behave. AppDatabase opens nothing in its constructor: the first
 * operation does it, which is why tests call getAllRooms() merely to trigger it. Existing files
 * are prepared before the store runs, mostly by fixture scripts, and read back through a separate
 * SqliteConnection after close(), so those checks see what is on disk rather than what the store
 * reports.
 */
#include "db/agent/agentstore.h"
#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "db/roomstorefixture.h"
#include "support/tempenv.h"

#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

const QStringList roomTables{u"room_attachments"_s, u"room_cursors"_s, u"room_invites"_s,
                             u"room_members"_s,     u"room_messages"_s, u"rooms"_s};
const QStringList agentTables{u"agent_execution_attempts"_s, u"agent_deliveries"_s, u"agent_feed_events"_s,
                              u"agent_feed_heads"_s,         u"agent_inbox"_s,      u"agent_inbox_heads"_s,
                              u"agent_messages"_s,           u"agent_operation_results"_s,
                              u"agent_outbox"_s,             u"agent_room_grants"_s, u"agent_rooms"_s,
                              u"agent_sync_cursors"_s};

// schemaNames() returns names in byte order, and the joined lists are not in order
// (agent_execution_attempts stands before agent_deliveries). For these plain lower-case names
// QStringList::sort() gives the same order as SQLite.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A null path appears as the word null, as in a3=null. A table with no rows gives an empty string,
// which the version 1 case expects.
QString attachmentPaths(SqliteConnection &c)
{
    QStringList parts;
    c.query("SELECT attachment_id, local_path FROM room_attachments ORDER BY attachment_id", {},
            [&](const SqlRow &row) {
                parts << row.text("attachment_id") + u'=' + row.text("local_path", u"null"_s);
            });
    return parts.join(u',');
}

QString messageIds(SqliteConnection &c)
{
    QStringList ids;
    // message_id breaks ties, so two messages with number 2 come out in a fixed order: m2-new,
    // then m2-old.
    c.query("SELECT message_id FROM room_messages ORDER BY room_seq, message_id", {},
            [&](const SqlRow &row) { ids << row.text("message_id"); });
    return ids.join(u',');
}

} // namespace

class TestRoomStoreOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    void freshFolderGetsCurrentSchema()
    {
        TempEnv env;
        const QString folder = env.filePath(u"support/varnesk"_s); // not there yet
        AppDatabase db(folder);
        // Building the object leaves the disk alone; the folder appears with the first operation.
        QVERIFY(!QFile::exists(folder));
        QCOMPARE(sync(db.getAllRooms()).size(), 0);
        QCOMPARE(db.openedPath(), QDir(folder).filePath(u"varnesk_rooms.sqlite"_s));
        QVERIFY(!QFile::exists(QDir(folder).filePath(u"kelmarin_rooms.sqlite"_s)));
        sync(db.close());

        auto c = openFile(QDir(folder).filePath(u"varnesk_rooms.sqlite"_s));
        QCOMPARE(userVersion(*c), 7);
        QCOMPARE(schemaNames(*c, "table"), sorted(roomTables + agentTables));
        // A new file has no room_messages_room_seq_unique, which upgraded files do have. Here the
        // rule is a UNIQUE constraint in the table, and SQLite backs it with an automatic index
        // that schemaNames() leaves out; the next check counts those, known by their null sql.
        QCOMPARE(schemaNames(*c, "index"),
                 (QStringList{u"agent_inbox_pending"_s, u"agent_outbox_due"_s, u"room_attachments_message_idx"_s,
                              u"room_invites_valid_idx"_s, u"rooms_status_latest_seq_idx"_s}));
        QCOMPARE(c->queryInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                                 "'room_messages' AND sql IS NULL"),
                 2); // primary key and UNIQUE (room_id, room_seq)
        QCOMPARE(columnNames(*c, u"rooms"_s),
                 (QStringList{u"room_id"_s, u"name"_s, u"owner_peer_id"_s, u"owner_epoch"_s, u"created_at"_s,
                              u"latest_seq"_s, u"local_role"_s, u"owner_ip"_s, u"owner_port"_s, u"owner_https"_s,
                              u"owner_alias"_s, u"status"_s, u"unread_count"_s}));
        // WAL mode is stored in the file, so this second connection can see that the store turned
        // it on.
        std::string mode;
        c->query("PRAGMA journal_mode", {}, [&](const SqlRow &row) { mode = std::string(*row.utf8("journal_mode")); });
        QCOMPARE(mode, std::string("wal"));
    }

    // The older name is used only when it is the sole file; with both there, the current name
    // wins.
    void fileChoice_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("older");
        QTest::addColumn<QString>("opened");
        QTest::newRow("neither") << false << false << u"varnesk_rooms.sqlite"_s;
        QTest::newRow("only older") << false << true << u"kelmarin_rooms.sqlite"_s;
        QTest::newRow("only current") << true << false << u"varnesk_rooms.sqlite"_s;
        QTest::newRow("both") << true << true << u"varnesk_rooms.sqlite"_s;
    }

    void fileChoice()
    {
        QFETCH(bool, current);
        QFETCH(bool, older);
        QFETCH(QString, opened);
        TempEnv env;
        const QDir dir(env.path());
        const QString olderPath = dir.filePath(u"kelmarin_rooms.sqlite"_s);
        if (current)
            runFixtureScript(dir.filePath(u"varnesk_rooms.sqlite"_s), u"roomstore/v6.sql"_s);
        if (older)
            runFixtureScript(olderPath, u"roomstore/v6.sql"_s);
        // Read before the store runs, so that the bytes can be compared afterwards with a file the
        // store must not have touched.
        const QByteArray olderBefore = older ? [&] {
            QFile f(olderPath);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }() : QByteArray();

        // Twice: a later start keeps using the same file.
        for (int start = 0; start < 2; ++start) {
            // In the "only older" case, a first start that also created the current file would
            // make the second one switch to it.
            AppDatabase db(env.path());
            sync(db.getAllRooms());
            QCOMPARE(db.openedPath(), dir.filePath(opened));
            sync(db.close());
        }
        // The current file exists if it was opened or was there before. With only the older one
        // this is false || false, so no empty current file may be left beside it.
        QCOMPARE(QFile::exists(dir.filePath(u"varnesk_rooms.sqlite"_s)), opened == u"varnesk_rooms.sqlite"_s || current);
        // When the older file is the one opened, its upgrade from version 6 changes it, so the
        // bytes are compared only in the "both" case.
        if (older && opened != u"kelmarin_rooms.sqlite"_s) {
            QFile f(olderPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), olderBefore);
        }
    }

    void upgradesOlderVersions_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("messages");
        QTest::addColumn<QString>("localPaths");
        const QString copied = u"a1=/cache/a1.png,a2=/mine/a2.png,a3=null"_s;
        // The duplicate number 2 keeps the row inserted last (m2-new).
        QTest::newRow("1") << u"v1"_s << u"m1,m2-new,m3"_s << QString();
        QTest::newRow("2") << u"v2"_s << u"m1,m2-new,m3"_s << copied;
        QTest::newRow("3") << u"v3"_s << u"m1,m2-new,m3"_s << copied;
        QTest::newRow("4") << u"v4"_s << u"m1,m2-new,m3"_s << copied;
        QTest::newRow("5") << u"v5"_s << u"m1,m2-new,m3"_s << copied;
        // Version 6 had copied the paths already; a path left empty since then stays empty.
        QTest::newRow("6") << u"v6"_s << u"m1,m2-new,m3"_s << u"a1=null,a2=/mine/a2.png,a3=null"_s;
    }

    void upgradesOlderVersions()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, messages);
        QFETCH(QString, localPaths);
        TempEnv env;
        const QString path = QDir(env.path()).filePath(u"varnesk_rooms.sqlite"_s);
        runFixtureScript(path, u"roomstore/"_s + fixture + u".sql"_s);

        // The fixture must be complete before this point; getRoom() below then opens the file and
        // runs the steps from its version up to 7.
        AppDatabase db(env.path());
        const auto room = sync(db.getRoom(u"r1"_s));
        QVERIFY(room);
        QCOMPARE(room->name, u"Den"_s);
        QCOMPARE(room->latestSeq, 3);
        QCOMPARE(room->ownerIp, std::nullopt);
        QCOMPARE(sync(db.getMembers(u"r1"_s)).size(), 1);
        sync(db.close());

        auto c = openFile(path);
        QCOMPARE(userVersion(*c), 7);
        QCOMPARE(schemaNames(*c, "table"), sorted(roomTables + agentTables));
        // One index more than in a new file: SQLite cannot add a UNIQUE constraint to an existing
        // table, so upgraded files carry a named index instead.
        QCOMPARE(schemaNames(*c, "index"),
                 (QStringList{u"agent_inbox_pending"_s, u"agent_outbox_due"_s, u"room_attachments_message_idx"_s,
                              u"room_invites_valid_idx"_s, u"room_messages_room_seq_unique"_s,
                              u"rooms_status_latest_seq_idx"_s}));
        QVERIFY(columnNames(*c, u"rooms"_s).contains(u"owner_alias"_s));
        QVERIFY(columnNames(*c, u"room_attachments"_s).contains(u"duration_ms"_s));
        QCOMPARE(messageIds(*c), messages);
        QCOMPARE(attachmentPaths(*c), localPaths);
    }

    void newerVersionIsOpenedUnchanged()
    {
        TempEnv env;
        const QString path = QDir(env.path()).filePath(u"varnesk_rooms.sqlite"_s);
        openFile(path)->executeScript("CREATE TABLE later (x INTEGER); PRAGMA user_version = 9;");
        AppDatabase db(env.path());
        QVERIFY(db.openedPath().isEmpty());
        QVERIFY_THROWS_EXCEPTION(SqliteException, sync(db.getAllRooms())); // no rooms table
        sync(db.close());
        auto c = openFile(path);
        QCOMPARE(userVersion(*c), 7);
        QCOMPARE(schemaNames(*c, "table"), QStringList{u"later"_s});
    }

    // A step that fails rolls the whole upgrade back, and every later operation tries again.
    void failedUpgradeLeavesFileAsItWas()
    {
        TempEnv env;
        const QString path = QDir(env.path()).filePath(u"varnesk_rooms.sqlite"_s);
        runFixtureScript(path, u"roomstore/v2.sql"_s);
        // The version 3 step adds owner_ip, which this damaged file has already.
        openFile(path)->executeScript("ALTER TABLE rooms ADD COLUMN owner_ip TEXT");
        AppDatabase db(env.path());
        // The second round must hit the same error. Had the first left a version number or a table
        // behind, the retry would start from another state.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                sync(db.getAllRooms());
                QFAIL("the open should fail");
            } catch (const SqliteException &error) {
                QVERIFY2(error.message().contains(u"duplicate column"_s), qPrintable(error.message()));
            }
            QVERIFY(!db.isOpen());
        }
        sync(db.close());
        auto c = openFile(path);
        QCOMPARE(userVersion(*c), 2);
        QVERIFY(!schemaNames(*c, "table").contains(u"agent_rooms"_s));
        // The duplicate m2-old is still here, while a finished upgrade drops it, so no row was
        // lost.
        QCOMPARE(messageIds(*c), u"m1,m2-new,m2-old,m3"_s);
    }

    void failedOpenIsRetried()
    {
        TempEnv env;
        const QString folder = env.filePath(u"store"_s);
        {
            QFile blocker(folder); // a file where the folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        AppDatabase db(folder);
        QVERIFY_THROWS_EXCEPTION(SqliteException, sync(db.getAllRooms()));
        QVERIFY(QFile::remove(folder));
        // The same object recovers once the obstacle is gone, with no need to build a new one.
        QCOMPARE(sync(db.getAllRooms()).size(), 0);
        QVERIFY(db.isOpen());
        sync(db.close());
    }

    // Operations issued before the open completes share it and complete in call order.
    void earlyOperationsShareTheOpen()
    {
        TempEnv env;
        AppDatabase db(env.path());
        QStringList order;
        // The lambda has a name because a coroutine lambda keeps its captures in the closure, not
        // in the coroutine frame. Called on a temporary, it would read dead references after its
        // first suspension.
        auto write = [&]() -> QCoro::Task<void> {
            co_await db.upsertRoom(RoomsCompanion::insert(u"r1"_s, u"me"_s, 1, LocalRole::Owner));
            order << u"write"_s;
        };
        auto read = [&]() -> QCoro::Task<void> {
            const auto room = co_await db.getRoom(u"r1"_s);
            order << (room ? u"read found"_s : u"read missing"_s);
        };
        auto first = write();
        auto second = read();
        QVERIFY(!db.isOpen());
        sync(std::move(first));
        sync(std::move(second));
        // The list is filled by the coroutines themselves, so it shows the order of completion,
        // not the order of waiting. "read found" also proves that the read ran after the write was
        // done.
        QCOMPARE(order, (QStringList{u"write"_s, u"read found"_s}));
        sync(db.close());
    }

    // Close is final: nothing opens the file again behind the owner's back.
    void closeIsFinal()
    {
        TempEnv env;
        AppDatabase db(env.path());
        QSignalSpy committed(&db, &AppDatabase::onMessageCommitted);
        sync(db.upsertRoom(RoomsCompanion::insert(u"r1"_s, u"me"_s, 1, LocalRole::Owner)));
        sync(db.close());
        QVERIFY(db.agents()->isDisposed());
        QVERIFY(!db.isOpen());
        try {
            sync(db.insertMessageIfAbsent(RoomMessagesCompanion::insert(u"r1"_s, u"m1"_s, 1, u"me"_s, 10)));
            QFAIL("a write after close should fail");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), u"The room store is closed"_s);
        }
        QVERIFY_THROWS_EXCEPTION(StateError, sync(db.getAllRooms()));
        QVERIFY(!db.isOpen());
        QCOMPARE(committed.size(), 0);

        auto watch = db.watchMembers(u"r1"_s);
        // The spy is connected before listen(), because on a closed store finished comes within
        // that call, with no event loop turn between.
        QSignalSpy finished(watch.get(), &WatchStreamBase::finished);
        watch->listen();
        QCOMPARE(finished.size(), 1);
        QVERIFY(watch->isClosed());
        QVERIFY(!watch->isLoading());
        // Gives a queued load the chance to run, so a count of 0 means that none was started.
        QCoreApplication::processEvents();
        QCOMPARE(watch->loadCount(), 0);
        sync(db.close()); // a second close changes nothing
    }

    // Operations issued before close still run on the connection; one issued during it fails.
    void closeRunsWhatWasIssuedBefore()
    {
        TempEnv env;
        AppDatabase db(env.path());
        auto before = db.upsertRoom(RoomsCompanion::insert(u"r1"_s, u"me"_s, 1, LocalRole::Owner));
        auto closing = db.close();
        // close() has been called but not yet waited for, and that is enough to refuse new work.
        QVERIFY_THROWS_EXCEPTION(StateError, sync(db.getRoom(u"r1"_s)));
        sync(std::move(before));
        sync(std::move(closing));
        // The count is read from the file: it is 1 only if the write issued before close() was
        // really stored.
        auto c = openFile(QDir(env.path()).filePath(AppDatabase::fileName));
        QCOMPARE(c->queryInteger("SELECT COUNT(*) FROM rooms"), 1);
    }
};

QTEST_GUILESS_MAIN(TestRoomStoreOpen)
#include "tst_roomstoreopen.moc"
