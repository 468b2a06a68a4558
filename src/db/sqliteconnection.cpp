/*
 * Wraps the SQLite C interface so that failures become exceptions and prepared statements are
 * reused. Parameterised SQL goes through a Cursor, which borrows or prepares a statement, binds
 * the arguments, steps through the rows and gives the statement back when it is destroyed. SqlRow
 * reads the row the statement currently stands on, so its results depend on the cursor not having
 * moved. Scripts and batches bypass the statement cache and go straight to sqlite3_exec.
 */
#include "db/sqliteconnection.h"

#include <sqlite3.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace varnesk {

SqliteException::SqliteException(QString message, int code)
    : VarneskException(std::move(message))
    , m_code(code)
{
}

QString SqliteException::toString() const
{
    return u"SqliteException("_s + QString::number(m_code) + u"): "_s + message();
}

// Matches on the address of the name, not its text, so a buffer reused for another name would
// return the wrong column. Equal names at two addresses only cost a second entry. A missing column
// is remembered too, as index -1. The returned pointer holds until the next new name, since
// push_back may move the entries.
SqlColumn *SqlRow::cached(std::string_view name) const
{
    for (auto &column : *m_cache) {
        if (column.key == name.data())
            return &column;
    }
    m_cache->push_back(SqlColumn{name.data(), findColumn(name), {}, {}});
    return &m_cache->back();
}

int SqlRow::columnIndex(std::string_view name) const
{
    return m_cache ? cached(name)->index : findColumn(name);
}

QString SqlRow::sharedText(std::string_view name) const
{
    if (!m_cache)
        return text(name);
    SqlColumn *column = cached(name);
    if (column->index < 0 || sqlite3_column_type(m_statement, column->index) == SQLITE_NULL)
        return QString();
    // The text is fetched before its length, because the fetch may convert the value: an integer
    // 42 becomes the two bytes "42". The NULL test comes earlier still, as the column type is not
    // dependable after a conversion.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column->index));
    const std::string_view bytes(data, std::size_t(sqlite3_column_bytes(m_statement, column->index)));
    if (column->lastText.isNull() || bytes != column->lastBytes) {
        column->lastBytes.assign(bytes);
        column->lastText = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    }
    return column->lastText;
}

// Compares lengths first because the name need not be zero-terminated. The match is
// case-sensitive, and when a join yields two columns of one name the first wins.
int SqlRow::findColumn(std::string_view name) const
{
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i) {
        const char *column = sqlite3_column_name(m_statement, i);
        if (column && std::strlen(column) == name.size()
            && std::memcmp(column, name.data(), name.size()) == 0)
            return i;
    }
    return -1;
}

bool SqlRow::isNull(std::string_view name) const
{
    const int i = columnIndex(name);
    return i < 0 || sqlite3_column_type(m_statement, i) == SQLITE_NULL;
}

std::optional<QString> SqlRow::optionalText(std::string_view name) const
{
    const int i = columnIndex(name);
    if (i < 0 || sqlite3_column_type(m_statement, i) == SQLITE_NULL)
        return std::nullopt;
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, i));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, i));
}

std::optional<std::string_view> SqlRow::utf8(std::string_view name) const
{
    const int i = columnIndex(name);
    if (i < 0 || sqlite3_column_type(m_statement, i) == SQLITE_NULL)
        return std::nullopt;
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, i));
    return std::string_view(data, std::size_t(sqlite3_column_bytes(m_statement, i)));
}

QString SqlRow::text(std::string_view name, const QString &whenNull) const
{
    return optionalText(name).value_or(whenNull);
}

std::optional<qint64> SqlRow::optionalInteger(std::string_view name) const
{
    const int i = columnIndex(name);
    if (i < 0 || sqlite3_column_type(m_statement, i) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(m_statement, i);
}

qint64 SqlRow::integer(std::string_view name, qint64 whenNull) const
{
    return optionalInteger(name).value_or(whenNull);
}

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString &path)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. Its message must be copied before
        // the handle is closed.
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db))
                                   : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw SqliteException(message + u", path: "_s + path, rc);
    }
    // Makes calls return the detailed code, such as 2067 for a broken UNIQUE rule instead of the
    // general 19.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection()
{
    // Statements are finalized first, since sqlite3_close_v2 keeps the connection alive while any
    // remain.
    for (auto &[sql, cached] : m_statements)
        sqlite3_finalize(cached.statement);
    sqlite3_close_v2(m_db);
}

void SqliteConnection::fail(int code) const
{
    throw SqliteException(QString::fromUtf8(sqlite3_errmsg(m_db)), code);
}

// Stops at the first failing statement. Earlier ones in the text keep their effect unless a
// surrounding transaction is rolled back.
void SqliteConnection::executeScript(const std::string &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(error);
        throw SqliteException(message, sqlite3_extended_errcode(m_db));
    }
}

void SqliteConnection::executeBatch(const SqlBatch &batch)
{
    for (const auto &statement : batch.statements())
        executeScript(statement);
}

sqlite3_stmt *SqliteConnection::prepare(std::string_view sql, unsigned flags)
{
    sqlite3_stmt *statement = nullptr;
    // The length is passed because the view need not be zero-terminated. Only the first statement
    // in the text is compiled.
    const int rc = sqlite3_prepare_v3(m_db, sql.data(), int(sql.size()), flags, &statement, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    return statement;
}

// Takes the cached statement for this exact SQL text, preparing it on first use. If an outer
// cursor is still stepping it, this one prepares a private statement and leaves m_busy null, which
// later tells release() to finalize instead of keeping it.
SqliteConnection::Cursor::Cursor(SqliteConnection &connection, std::string_view sql,
                                 std::span<const SqlValue> args)
    : m_connection(connection)
{
    auto it = connection.m_statements.find(sql);
    if (it == connection.m_statements.end()) {
        sqlite3_stmt *statement = connection.prepare(sql, SQLITE_PREPARE_PERSISTENT);
        it = connection.m_statements.emplace(std::string(sql), Cached{statement}).first;
    }
    if (it->second.busy) {
        m_statement = connection.prepare(sql, 0);
    } else {
        m_statement = it->second.statement;
        // This pointer survives later insertions, as unordered_map does not move its elements when
        // it grows.
        m_busy = &it->second.busy;
        *m_busy = true;
    }
    // A throw from here on skips ~Cursor, so each failure gives the statement back itself.
    if (int(args.size()) != sqlite3_bind_parameter_count(m_statement)) {
        release();
        throw SqliteException(u"Wrong number of arguments: "_s + QString::number(args.size())
                                  + u" for "_s + QString::fromUtf8(sql.data(), qsizetype(sql.size())),
                              SQLITE_RANGE);
    }
    // SQLite numbers parameters from 1, so args[0] goes to parameter 1.
    for (int i = 0; i < int(args.size()); ++i) {
        int rc = SQLITE_OK;
        const SqlValue &value = args[std::size_t(i)];
        if (std::holds_alternative<qint64>(value)) {
            rc = sqlite3_bind_int64(m_statement, i + 1, std::get<qint64>(value));
        } else if (const auto *text = std::get_if<QString>(&value)) {
            // The bound text stays alive until the statement is reset in ~Cursor.
            rc = sqlite3_bind_text16(m_statement, i + 1, text->utf16(), int(text->size() * 2),
                                     SQLITE_STATIC);
        } else {
            rc = sqlite3_bind_null(m_statement, i + 1);
        }
        if (rc != SQLITE_OK) {
            // The message is copied before release(), whose SQLite calls could replace it.
            SqliteException error(QString::fromUtf8(sqlite3_errmsg(connection.m_db)), rc);
            release();
            throw error;
        }
    }
}

SqliteConnection::Cursor::~Cursor()
{
    release();
}

// Runs once per cursor, from the destructor or from a failing constructor. The reset ends the
// statement's run, and clearing the bindings drops pointers into the caller's text, which a cached
// statement would otherwise keep after that text is gone.
void SqliteConnection::Cursor::release() noexcept
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    if (m_busy)
        *m_busy = false;
    else
        sqlite3_finalize(m_statement);
}

bool SqliteConnection::Cursor::next()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_connection.fail(sqlite3_extended_errcode(m_connection.m_db));
}

int SqliteConnection::execute(std::string_view sql, std::span<const SqlValue> args)
{
    Cursor cursor(*this, sql, args);
    while (cursor.next()) {
    }
    // SQLite updates this count only for INSERT, UPDATE and DELETE. After other statements, such
    // as BEGIN, it still holds the previous figure.
    return sqlite3_changes(m_db);
}

// Reads one row at most, and the cursor's destructor resets the statement even if more remain. MAX
// over an empty table gives a row holding NULL, hence no value.
std::optional<qint64> SqliteConnection::queryInteger(std::string_view sql,
                                                     std::initializer_list<SqlValue> args)
{
    Cursor cursor(*this, sql, std::span<const SqlValue>(args.begin(), args.size()));
    if (!cursor.next() || sqlite3_column_type(cursor.statement(), 0) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(cursor.statement(), 0);
}

// IMMEDIATE takes the write lock at the start, so a transaction that reads before it writes does
// not fail halfway for want of it. BEGIN fails inside an open transaction, so these calls cannot
// be nested.
void SqliteConnection::begin(bool exclusive)
{
    execute(exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
}

void SqliteConnection::commit()
{
    execute("COMMIT");
}

// Ignores errors and uses sqlite3_exec directly, since execute() could throw and this runs while
// transaction() is handling the original exception. That includes one from a failed COMMIT.
void SqliteConnection::rollback() noexcept
{
    // A failed statement may already have ended the transaction; then there is nothing to undo.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace varnesk
