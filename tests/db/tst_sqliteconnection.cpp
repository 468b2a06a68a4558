#include "db/appdatabase.h"
#include "db/roomstorefixture.h"
#include "db/sqlitedatabase.h"
#include "support/tempenv.h"

#include <QDir>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

class TestSqliteConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    // The same SQL run again inside a row callback must not reset the statement the outer loop
    // is stepping.
    void nestedRunsOfOneStatement_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("outer loop only") << 1;
        QTest::newRow("same query inside a row") << 2;
        QTest::newRow("three levels") << 3;
    }

    void nestedRunsOfOneStatement()
    {
        QFETCH(int, depth);
        TempEnv env;
        auto c = openFile(env.filePath(u"nested.sqlite"_s));
        c->executeScript("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3);");
        constexpr const char *sql = "SELECT n FROM t WHERE n >= ? ORDER BY n";
        QStringList seen;
        std::function<void(int, QString)> walk = [&](int level, QString path) {
            c->query(sql, {qint64(1)}, [&](const SqlRow &row) {
                const QString here = path + QString::number(row.integer("n"));
                if (level == depth)
                    seen << here;
                else
                    walk(level + 1, here);
            });
        };
        walk(1, QString());
        QCOMPARE(seen.size(), int(std::pow(3, depth)));
        QCOMPARE(seen.first(), QString(depth, u'1'));
        QCOMPARE(seen.last(), QString(depth, u'3'));
        // The cached statement is free again afterwards, and binds anew.
        QCOMPARE(c->queryInteger("SELECT COUNT(*) FROM t WHERE n >= ?", {qint64(2)}), 2);
        QStringList again;
        c->query(sql, {qint64(3)}, [&](const SqlRow &row) { again << row.text("n"); });
        QCOMPARE(again, QStringList{u"3"_s});
    }

    // A nested run whose arguments are wrong fails alone; the outer loop and the cache go on.
    void failedNestedRunLeavesTheOuterLoop()
    {
        TempEnv env;
        auto c = openFile(env.filePath(u"nested.sqlite"_s));
        c->executeScript("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2);");
        constexpr const char *sql = "SELECT n FROM t WHERE n >= ?";
        int rows = 0;
        int failures = 0;
        c->query(sql, {qint64(1)}, [&](const SqlRow &) {
            ++rows;
            try {
                c->query(sql, {}, [](const SqlRow &) {});
            } catch (const SqliteException &) {
                ++failures;
            }
        });
        QCOMPARE(rows, 2);
        QCOMPARE(failures, 2);
        QCOMPARE(c->queryInteger("SELECT COUNT(*) FROM t WHERE n >= ?", {qint64(1)}), 2);
    }

    // Another connection holding the write lock (the sqlite3 command, a backup) makes a write of
    // the store wait for it instead of failing with SQLITE_BUSY.
    void writeWaitsForAnotherConnection()
    {
        TempEnv env;
        AppDatabase db(env.path());
        QCOMPARE(sync(db.getAllRooms()).size(), 0);
        auto other = openFile(QDir(env.path()).filePath(AppDatabase::fileName));
        other->executeScript("BEGIN IMMEDIATE; INSERT INTO rooms (room_id, owner_peer_id, created_at, "
                             "local_role) VALUES ('held', 'peer', 1, 'member');");
        // Long enough that the store's write meets the lock, far below the busy time-out.
        QTimer::singleShot(300, [&] { other->executeScript("COMMIT"); });
        sync(db.upsertRoom(RoomsCompanion::insert(u"r1"_s, u"me"_s, 1, LocalRole::Owner)));
        QCOMPARE(sync(db.getAllRooms()).size(), 2);
        sync(db.close());
    }
};

QTEST_GUILESS_MAIN(TestSqliteConnection)
#include "tst_sqliteconnection.moc"
