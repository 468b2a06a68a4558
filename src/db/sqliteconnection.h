#pragma once

#include "framework/errors.h"

#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace varnesk {

// A failing SQLite call: the engine's message and its extended result code.
class SqliteException : public VarneskException
{
public:
    SqliteException(QString message, int code);
    int code() const { return m_code; }
    QString toString() const override;

private:
    int m_code;
};

// A value bound to a statement parameter. Text is bound as text, never spliced into SQL.
using SqlValue = std::variant<std::nullptr_t, qint64, QString>;

inline SqlValue sqlValue(const std::optional<QString> &text)
{
    return text ? SqlValue(*text) : SqlValue(nullptr);
}

inline SqlValue sqlValue(const std::optional<qint64> &number)
{
    return number ? SqlValue(*number) : SqlValue(nullptr);
}

// What one query learns while reading its rows: each column's position, found once per name (by
// the name's address, as callers pass literals), and the last text read through sharedText.
struct SqlColumn
{
    const char *key;
    int index;
    std::string lastBytes;
    QString lastText;
};
using SqlColumnCache = std::vector<SqlColumn>;

// The current result row of a statement, read by column name.
class SqlRow
{
public:
    explicit SqlRow(sqlite3_stmt *statement, SqlColumnCache *cache = nullptr)
        : m_statement(statement)
        , m_cache(cache)
    {
    }

    int columnIndex(std::string_view name) const; // -1 when the row has no such column
    bool isNull(std::string_view name) const;
    QString text(std::string_view name, const QString &whenNull = {}) const;
    // Like text(), but a value equal to the previous row's shares its storage: for columns that
    // repeat from row to row (room and peer ids), so long lists allocate once per distinct value.
    QString sharedText(std::string_view name) const;
    std::optional<QString> optionalText(std::string_view name) const;
    qint64 integer(std::string_view name, qint64 whenNull = 0) const;
    std::optional<qint64> optionalInteger(std::string_view name) const;
    // The raw UTF-8 of a text column, valid only while the row is.
    std::optional<std::string_view> utf8(std::string_view name) const;

private:
    int findColumn(std::string_view name) const;
    SqlColumn *cached(std::string_view name) const;

    sqlite3_stmt *m_statement;
    SqlColumnCache *m_cache;
};

// Statements run one after another in one batch (inside the caller's transaction).
class SqlBatch
{
public:
    void execute(std::string sql) { m_statements.push_back(std::move(sql)); }
    const std::vector<std::string> &statements() const { return m_statements; }

private:
    std::vector<std::string> m_statements;
};

// One open SQLite connection. It is not thread-safe: only the worker thread that opened it may
// use it. Statements are prepared once and kept for the connection's lifetime; a statement
// already stepping (the same SQL run again inside a row callback) gets a fresh one of its own,
// since resetting the shared one would end the outer loop.
class SqliteConnection
{
public:
    // How long a statement waits for a lock another connection holds (the sqlite3 command, a
    // backup) before it fails with SQLITE_BUSY.
    static constexpr int busyTimeoutMs = 5000;

    // Opens (and creates when missing) the file read-write.
    static std::unique_ptr<SqliteConnection> open(const QString &path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Runs SQL text that takes no parameters (one or more statements), uncached.
    void executeScript(const std::string &sql);
    void executeBatch(const SqlBatch &batch);

    // Runs one statement to its end; gives the number of rows it changed.
    int execute(std::string_view sql, std::span<const SqlValue> args = {});
    int execute(std::string_view sql, std::initializer_list<SqlValue> args)
    {
        return execute(sql, std::span<const SqlValue>(args.begin(), args.size()));
    }

    // Calls onRow for every result row; the row is valid only during the call.
    template <typename F>
    void query(std::string_view sql, std::span<const SqlValue> args, F &&onRow)
    {
        Cursor cursor(*this, sql, args);
        SqlColumnCache cache;
        while (cursor.next())
            onRow(SqlRow(cursor.statement(), &cache));
    }
    template <typename F>
    void query(std::string_view sql, std::initializer_list<SqlValue> args, F &&onRow)
    {
        query(sql, std::span<const SqlValue>(args.begin(), args.size()), std::forward<F>(onRow));
    }

    // The first column of the first row as an integer, or none for no row or NULL.
    std::optional<qint64> queryInteger(std::string_view sql, std::initializer_list<SqlValue> args = {});

    // Runs f inside BEGIN ... COMMIT; any exception rolls the transaction back and propagates.
    template <typename F>
    auto transaction(F &&f, bool exclusive = false)
    {
        begin(exclusive);
        try {
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                commit();
            } else {
                auto result = f();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    sqlite3 *handle() const { return m_db; }
    [[noreturn]] void fail(int code) const;

private:
    explicit SqliteConnection(sqlite3 *db) : m_db(db) {}

    // A cached statement bound and stepping; reset when it goes out of scope.
    class Cursor
    {
    public:
        Cursor(SqliteConnection &connection, std::string_view sql, std::span<const SqlValue> args);
        ~Cursor();
        bool next();
        sqlite3_stmt *statement() const { return m_statement; }

    private:
        void release() noexcept;

        SqliteConnection &m_connection;
        sqlite3_stmt *m_statement = nullptr;
        bool *m_busy = nullptr; // the cached statement's mark, or none for a statement of its own
    };

    struct Cached
    {
        sqlite3_stmt *statement;
        bool busy = false;
    };

    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    sqlite3_stmt *prepare(std::string_view sql, unsigned flags);
    void begin(bool exclusive);
    void commit();
    void rollback() noexcept;

    sqlite3 *m_db;
    std::unordered_map<std::string, Cached, Hash, std::equal_to<>> m_statements;
};

} // namespace varnesk
