#pragma once

#include "db/roomcompanions.h"
#include "db/sqliteconnection.h"

#include <QList>
#include <QString>

#include <optional>

// Helpers shared by the room store's sources; not part of its interface.
namespace varnesk {

namespace channels {
inline const QString rooms = QStringLiteral("rooms");
inline const QString members = QStringLiteral("members");
inline const QString messages = QStringLiteral("messages");
inline const QString attachments = QStringLiteral("attachments");
} // namespace channels

// The cursor row moved to cursor's position, never back.
void writeCursor(SqliteConnection &c, const RoomCursorsCompanion &cursor);
// As writeCursor, only when cursor's number follows the stored one in the same epoch or is not
// above it (no row reads as number 0); true when the cursor then stands at or past it.
bool writeNextCursor(SqliteConnection &c, const RoomCursorsCompanion &cursor);

template <typename Row>
QList<Row> rows(SqliteConnection &c, std::string_view sql, std::initializer_list<SqlValue> args)
{
    QList<Row> result;
    c.query(sql, args, [&](const SqlRow &row) { result.push_back(Row::fromMap(row)); });
    return result;
}

template <typename Row>
std::optional<Row> firstRow(SqliteConnection &c, std::string_view sql, std::initializer_list<SqlValue> args)
{
    std::optional<Row> result;
    c.query(sql, args, [&](const SqlRow &row) {
        if (!result)
            result = Row::fromMap(row);
    });
    return result;
}

} // namespace varnesk
