/*
 * Checks that a store refuses its first operation until selectSqliteBinding() has run, and that
 * the same AppDatabase object then opens normally.
 */
#include "db/appdatabase.h"
#include "db/roomstorefixture.h"
#include "db/sqlitedatabase.h"
#include "support/tempenv.h"

#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

// Its own process: start-up has not selected the SQLite binding here.
class TestRoomStoreBinding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storeNeedsTheBindingThatStartUpSelects()
    {
        TempEnv env;
        AppDatabase db(env.path());
        try {
            sync(db.getAllRooms());
            QFAIL("the open should fail");
        } catch (const StateError &error) {
            QCOMPARE(error.toString(), u"Bad state: No SQLite binding was selected at start-up"_s);
        }
        // The refusal comes before a file is created, so the second try below still starts without
        // one.
        QVERIFY(!QFile::exists(env.filePath(AppDatabase::fileName)));

        // The failed open is not remembered: db is used again without being rebuilt.
        selectSqliteBinding();
        selectSqliteBinding(); // once is enough; again changes nothing
        QCOMPARE(sync(db.getAllRooms()).size(), 0);
        sync(db.close());
    }
};

QTEST_GUILESS_MAIN(TestRoomStoreBinding)
#include "tst_roomstorebinding.moc"
