/*
 * Checks that a container hands out a single database store, that the store's file lies in the
 * application-data folder, and that the store closes along with its container.
 */
#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "providers/databaseproviders.h"
#include "support/awaitresult.h"
#include "support/tempenv.h"

#include <QStandardPaths>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestDatabaseProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    // One store per scope, in the application-data folder, closed when the scope ends.
    void oneStoreClosedWithItsScope()
    {
        test::TempEnv env;
        auto container = std::make_unique<ProviderContainer>();
        const std::shared_ptr<AppDatabase> db = container->read(appDatabaseProvider);
        QCOMPARE(container->read(appDatabaseProvider), db);
        QCOMPARE(db->folder(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        // Runs a query before the checks on isOpen() and openedPath(), which describe a store in
        // use.
        test::awaitResult(db->getAllRooms());
        QVERIFY(db->isOpen());
        QCOMPARE(db->openedPath(), QDir(db->folder()).filePath(AppDatabase::fileName));

        // db still holds the store, so the closing seen below comes from the container and not
        // from the object's destruction.
        container.reset();
        QTRY_VERIFY(!db->isOpen());
    }
};

QTEST_GUILESS_MAIN(TestDatabaseProvider)
#include "tst_databaseprovider.moc"
