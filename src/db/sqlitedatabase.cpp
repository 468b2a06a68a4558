#include "db/sqlitedatabase.h"

#include "framework/logger.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <sqlite3.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("SqliteDatabase");

std::mutex factoryMutex;
std::shared_ptr<SqliteDatabaseFactory> selectedFactory;

} // namespace

// Finished jobs on their way back to the creating thread. The worker posts one wake-up per
// batch of finished jobs, not one per job.
struct SqliteDatabase::Completions : std::enable_shared_from_this<Completions>
{
    std::mutex mutex;
    std::vector<Job *> done;
    bool posted = false;
    QObject *receiver = nullptr;

    void push(Job *job)
    {
        std::lock_guard lock(mutex);
        done.push_back(job);
        if (posted || !receiver)
            return;
        posted = true;
        QMetaObject::invokeMethod(receiver, [self = shared_from_this()]() { self->drain(); }, Qt::QueuedConnection);
    }

    void drain()
    {
        std::vector<Job *> ready;
        {
            std::lock_guard lock(mutex);
            ready.swap(done);
            posted = false;
        }
        // A resumed coroutine may drop the last reference to the database; the jobs taken here
        // still belong to living coroutines, and this object is kept by the posted call.
        for (Job *job : ready)
            job->waiter.resume();
    }
};

SqliteDatabase::SqliteDatabase(QString path)
    : m_path(std::move(path))
    , m_completions(std::make_shared<Completions>())
{
    m_completions->receiver = new QObject;
    m_thread = std::thread([this] { workerLoop(); });
}

SqliteDatabase::~SqliteDatabase()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    QObject *receiver = nullptr;
    {
        std::lock_guard lock(m_completions->mutex);
        std::swap(receiver, m_completions->receiver);
    }
    // Not deleted at once: this may run inside a drain delivered to the receiver.
    if (receiver)
        receiver->deleteLater();
}

void SqliteDatabase::post(Job *job)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(job);
    }
    m_wake.notify_one();
}

void SqliteDatabase::workerLoop()
{
    std::deque<Job *> batch;
    for (;;) {
        // Sleeps while there is nothing to do: a spin for the next job would take a core from
        // the threads that produce it.
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty())
                break;
            batch.swap(m_queue);
        }
        for (Job *job : batch) {
            job->execute(m_connection);
            m_completions->push(job);
        }
        batch.clear();
    }
    m_connection.reset();
}

void SqliteDatabase::tellDamage(const SqliteException &error)
{
    const int primary = error.code() & 0xff;
    if (m_toldDamage || (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB))
        return;
    m_toldDamage = true;
    log.warning(u"The database "_s + m_path + u" is damaged"_s, error);
}

QCoro::Task<void> SqliteDatabase::close()
{
    if (m_users <= 0)
        co_return;
    if (--m_users > 0)
        co_return;
    auto job = runOnSlot([](std::unique_ptr<SqliteConnection> &slot) { slot.reset(); });
    co_await job;
}

namespace {

void openAndMigrate(SqliteConnection &c, const SqliteOpenOptions &options)
{
    const int version = int(c.queryInteger("PRAGMA user_version").value_or(0));
    if (version != options.version) {
        c.transaction(
            [&] {
                // Read again under the exclusive lock: another process may have moved it on.
                const int current = int(c.queryInteger("PRAGMA user_version").value_or(0));
                if (current == 0) {
                    if (options.onCreate)
                        options.onCreate(c);
                } else if (current < options.version) {
                    if (options.onUpgrade)
                        options.onUpgrade(c, current, options.version);
                }
                c.executeScript("PRAGMA user_version = " + std::to_string(options.version));
            },
            true);
    }
    // WAL with synchronous=NORMAL: a crash of the process loses nothing committed; only a power
    // loss may drop the last commits, never corrupt the file. Set after the version step, so
    // a failed step leaves an older file exactly as it was.
    c.executeScript("PRAGMA journal_mode=WAL");
    c.executeScript("PRAGMA synchronous=NORMAL");
}

} // namespace

QCoro::Task<std::shared_ptr<SqliteDatabase>> SqliteDatabaseFactory::openDatabase(QString path,
                                                                               SqliteOpenOptions options)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    std::erase_if(m_open, [](const auto &weak) { return weak.expired(); });
    for (const auto &weak : m_open) {
        auto db = weak.lock();
        if (!db || db->m_path != key || db->m_users <= 0)
            continue;
        ++db->m_users;
        // Queued behind the first open, so this learns its outcome.
        try {
            auto job = db->runOnSlot([db = db.get()](std::unique_ptr<SqliteConnection> &slot) {
                if (!slot)
                    std::rethrow_exception(db->m_openError);
            });
            co_await job;
        } catch (...) {
            --db->m_users;
            throw;
        }
        co_return db;
    }

    std::shared_ptr<SqliteDatabase> db(new SqliteDatabase(key));
    m_open.push_back(db);
    try {
        auto job = db->runOnSlot([db = db.get(), options](std::unique_ptr<SqliteConnection> &slot) {
            try {
                auto connection = SqliteConnection::open(db->m_path);
                openAndMigrate(*connection, options);
                slot = std::move(connection);
            } catch (...) {
                db->m_openError = std::current_exception();
                throw;
            }
        });
        co_await job;
    } catch (const std::exception &error) {
        db->m_users = 0;
        log.warning(u"Cannot open "_s + key, error);
        throw;
    }
    co_return db;
}

void selectSqliteBinding()
{
    std::lock_guard lock(factoryMutex);
    if (selectedFactory)
        return;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        throw SqliteException(u"Cannot load the SQLite engine: "_s + QString::fromUtf8(sqlite3_errstr(rc)), rc);
    }
    sqlite3_close_v2(db);
    selectedFactory = std::make_shared<SqliteDatabaseFactory>();
    log.fine(u"SQLite "_s + QString::fromLatin1(sqlite3_libversion()) + u" selected"_s);
}

std::shared_ptr<SqliteDatabaseFactory> sqliteDatabaseFactory()
{
    std::lock_guard lock(factoryMutex);
    if (!selectedFactory)
        throw StateError(u"No SQLite binding was selected at start-up"_s);
    return selectedFactory;
}

} // namespace varnesk
