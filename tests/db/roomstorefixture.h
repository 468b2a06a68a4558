#pragma once

#include "db/sqliteconnection.h"

#include <qcoro/qcorotask.h>

#include <QFile>

#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace varnesk::test {

// Direct access to a room store file beside the store under test: running fixture scripts and
// reading what the store wrote.
inline std::unique_ptr<SqliteConnection> openFile(const QString &path)
{
    return SqliteConnection::open(path);
}

// Runs tests/data/<relativePath> on a new file at path.
inline void runFixtureScript(const QString &path, const QString &relativePath)
{
    QFile script(qEnvironmentVariable("VARNESK_TEST_DATA") + QLatin1Char('/') + relativePath);
    if (!script.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + relativePath.toStdString());
    openFile(path)->executeScript(script.readAll().toStdString());
}

// Names of tables or indexes (type "table" / "index"), sorted, without SQLite's own.
inline QStringList schemaNames(SqliteConnection &c, const char *type)
{
    QStringList names;
    c.query("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name",
            {QString::fromLatin1(type)}, [&](const SqlRow &row) { names << row.text("name"); });
    return names;
}

inline QStringList columnNames(SqliteConnection &c, const QString &table)
{
    QStringList names;
    c.query("SELECT name FROM pragma_table_info(?)", {table}, [&](const SqlRow &row) { names << row.text("name"); });
    return names;
}

inline qint64 userVersion(SqliteConnection &c)
{
    return c.queryInteger("PRAGMA user_version").value_or(-1);
}

// Waits for a task in a nested loop and gives its result, or rethrows its exception (which
// QCoro::waitFor alone would lose, never returning).
template <typename T>
T sync(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [&]() -> QCoro::Task<void> {
            try {
                co_await task;
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper());
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto wrapper = [&]() -> QCoro::Task<void> {
            try {
                result.emplace(co_await task);
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper());
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace varnesk::test
