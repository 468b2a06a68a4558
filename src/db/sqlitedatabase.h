#pragma once

#include "db/sqliteconnection.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

class QObject;

namespace varnesk {

// How a file is opened: the schema version it must reach and the steps that bring it there.
// The steps run on the worker inside one exclusive transaction, so a failure leaves the file
// as it was.
struct SqliteOpenOptions
{
    int version = 1;
    std::function<void(SqliteConnection &)> onCreate;
    std::function<void(SqliteConnection &, int oldVersion, int newVersion)> onUpgrade;
};

// One SQLite connection owned by one dedicated worker thread. Jobs run on the worker strictly
// in the order they were asked for; each job's result or error comes back to the thread that
// created this object, again in that order, where the awaiting coroutine resumes.
//
// A transaction or a batch is one job, so no other job runs between its statements.
class SqliteDatabase
{
public:
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    const QString &path() const { return m_path; }

    // auto job = db->run([=](SqliteConnection &c) { ...; return value; }); co_await job; gives
    // the value or rethrows what the job threw. The callable runs on the worker: capture by
    // value, and name the job before awaiting it (GCC 12 destroys a lambda built inside the
    // awaited call twice).
    template <typename F>
    auto run(F f)
    {
        return runOnSlot([this, f = std::move(f)](std::unique_ptr<SqliteConnection> &slot) mutable {
            if (!slot)
                throw StateError(QStringLiteral("The database is closed"));
            try {
                return f(*slot);
            } catch (const SqliteException &error) {
                tellDamage(error);
                throw;
            }
        });
    }

    // Like run(), inside BEGIN ... COMMIT, rolled back when f throws.
    template <typename F>
    auto transaction(F f)
    {
        return run([f = std::move(f)](SqliteConnection &c) mutable { return c.transaction([&] { return f(c); }); });
    }

    // Closes the connection after every job asked for before; later jobs fail.
    QCoro::Task<void> close();

    // Jobs the worker holds: the base of every awaiter. Internal.
    struct Job
    {
        virtual ~Job() = default;
        virtual void execute(std::unique_ptr<SqliteConnection> &slot) noexcept = 0;
        std::coroutine_handle<> waiter;
    };

    void post(Job *job);

private:
    friend class SqliteDatabaseFactory;
    struct Completions;

    explicit SqliteDatabase(QString path);
    void workerLoop();
    // A file that opened but whose pages do not read is said once, naming it; on the worker.
    void tellDamage(const SqliteException &error);
    // A job that sees the connection slot itself: the open fills it, close empties it.
    template <typename F>
    auto runOnSlot(F f);

    QString m_path;
    int m_users = 1;
    std::shared_ptr<Completions> m_completions;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job *> m_queue;
    bool m_stopping = false;
    std::unique_ptr<SqliteConnection> m_connection; // touched only on the worker
    std::exception_ptr m_openError;                 // likewise
    bool m_toldDamage = false;                      // likewise
    std::thread m_thread;
};

template <typename F>
auto SqliteDatabase::runOnSlot(F f)
{
    using R = std::invoke_result_t<F &, std::unique_ptr<SqliteConnection> &>;
    struct Awaiter : Job
    {
        SqliteDatabase *db;
        F fn;
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
        std::exception_ptr error;

        Awaiter(SqliteDatabase *d, F &&f) : db(d), fn(std::move(f)) {}

        void execute(std::unique_ptr<SqliteConnection> &slot) noexcept override
        {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn(slot);
                } else {
                    result.emplace(fn(slot));
                }
            } catch (...) {
                error = std::current_exception();
            }
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            waiter = h;
            db->post(this);
        }
        R await_resume()
        {
            if (error)
                std::rethrow_exception(error);
            if constexpr (!std::is_void_v<R>)
                return std::move(*result);
        }
    };
    return Awaiter(this, std::move(f));
}

// The process-wide way to open databases: one shared connection (and worker) per file path.
class SqliteDatabaseFactory
{
public:
    // Opens path, bringing its user_version to options.version. A path that is open already
    // gives the same connection, whose close() then only drops this user.
    QCoro::Task<std::shared_ptr<SqliteDatabase>> openDatabase(QString path, SqliteOpenOptions options);

private:
    friend class SqliteDatabase;
    std::vector<std::weak_ptr<SqliteDatabase>> m_open;
};

// Start-up's selection of the SQLite binding: loads the engine once (an in-memory database is
// opened and closed) and installs the process-wide factory. Throws SqliteException when the
// engine cannot be used.
void selectSqliteBinding();

// The selected factory; a StateError when start-up selected none.
std::shared_ptr<SqliteDatabaseFactory> sqliteDatabaseFactory();

} // namespace varnesk
