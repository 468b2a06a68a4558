#include "db/roomstorefixture.h"
#include "db/sqlitedatabase.h"
#include "support/tempenv.h"

#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <future>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

// Far above any wait on a loaded machine: only a job that waits for the held one reaches it.
constexpr int releaseAfterMs = 60'000;

SqliteOpenOptions notesSchema()
{
    SqliteOpenOptions options;
    options.version = 1;
    options.onCreate = [](SqliteConnection &c) { c.executeScript("CREATE TABLE notes (n INTEGER NOT NULL)"); };
    return options;
}

qint64 countNotes(SqliteConnection &c)
{
    return c.queryInteger("SELECT COUNT(*) FROM notes").value_or(-1);
}

// Parks the worker that runs it until released; entered says it has run what came before.
struct Hold
{
    std::shared_ptr<std::promise<void>> entered = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    bool freed = false;

    void wait() const
    {
        entered->set_value();
        released.wait();
    }
    void free()
    {
        if (!std::exchange(freed, true))
            release->set_value();
    }
};

// A write transaction that inserts one row and stays open until released.
QCoro::Task<void> heldWrite(std::shared_ptr<SqliteDatabase> db, Hold hold)
{
    auto job = db->transaction([hold](SqliteConnection &c) {
        c.execute("INSERT INTO notes (n) VALUES (1)");
        hold.wait();
    });
    co_await job;
}

// A read that stays on the read connection until released.
QCoro::Task<void> heldRead(std::shared_ptr<SqliteDatabase> db, Hold hold)
{
    auto job = db->read([hold](SqliteConnection &c) {
        countNotes(c);
        hold.wait();
    });
    co_await job;
}

QCoro::Task<qint64> readCount(std::shared_ptr<SqliteDatabase> db)
{
    auto job = db->read([](SqliteConnection &c) { return countNotes(c); });
    co_return co_await job;
}

QCoro::Task<void> write(std::shared_ptr<SqliteDatabase> db)
{
    auto job = db->run([](SqliteConnection &c) { c.execute("INSERT INTO notes (n) VALUES (2)"); });
    co_await job;
}

QCoro::Task<void> writeOnReader(std::shared_ptr<SqliteDatabase> db)
{
    auto job = db->read([](SqliteConnection &c) { c.execute("INSERT INTO notes (n) VALUES (3)"); });
    co_await job;
}

} // namespace

class TestStoreReads : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> m_env;
    std::shared_ptr<SqliteDatabase> m_db;

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    void init()
    {
        m_env = std::make_unique<TempEnv>();
        m_db = sync(sqliteDatabaseFactory()->openDatabase(m_env->filePath(u"store.sqlite"_s), notesSchema()));
    }

    void cleanup()
    {
        if (m_db)
            sync(m_db->close());
        m_db.reset();
        m_env.reset();
    }

    // While one connection holds its job open, the other's job runs to its end: a read beside
    // an open write transaction (seeing only what was committed), a write beside a long read.
    void jobBesideAHeldOne_data()
    {
        QTest::addColumn<bool>("holdWrite");
        QTest::addColumn<qint64>("countAfter");
        QTest::newRow("read beside a write transaction") << true << qint64(1);
        QTest::newRow("write beside a read") << false << qint64(1);
    }

    void jobBesideAHeldOne()
    {
        QFETCH(bool, holdWrite);
        QFETCH(qint64, countAfter);
        Hold hold;
        QCoro::Task<void> held = holdWrite ? heldWrite(m_db, hold) : heldRead(m_db, hold);
        // Whatever fails below, the held job ends before its frame does.
        const auto ending = qScopeGuard([&] {
            hold.free();
            if (!held.isReady())
                sync(std::move(held));
        });
        hold.entered->get_future().wait();
        // A job that waited for the held one would only end once this frees it.
        QTimer::singleShot(releaseAfterMs, this, [&hold] { hold.free(); });

        if (holdWrite)
            QCOMPARE(sync(readCount(m_db)), qint64(0)); // the open transaction's row is not committed
        else
            sync(write(m_db));
        QVERIFY2(!hold.freed, "the job waited for the held one");

        hold.free();
        sync(std::move(held));
        QCOMPARE(sync(readCount(m_db)), countAfter);
    }

    // A read asked for after a write has completed sees it.
    void readSeesCompletedWrites()
    {
        for (qint64 expected = 1; expected <= 3; ++expected) {
            sync(write(m_db));
            QCOMPARE(sync(readCount(m_db)), expected);
        }
    }

    void readConnectionRefusesWrites()
    {
        QVERIFY_THROWS_EXCEPTION(SqliteException, sync(writeOnReader(m_db)));
        QCOMPARE(sync(readCount(m_db)), qint64(0));
    }

    void readAfterCloseFails()
    {
        QCOMPARE(sync(readCount(m_db)), qint64(0));
        sync(m_db->close());
        QVERIFY_THROWS_EXCEPTION(StateError, sync(readCount(m_db)));
        m_db.reset();
    }
};

QTEST_GUILESS_MAIN(TestStoreReads)
#include "tst_storereads.moc"
