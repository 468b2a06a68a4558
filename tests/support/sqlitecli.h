#pragma once

#include <QString>
#include <QStringList>

namespace varnesk::test {

// The rows of a query as the sqlite3 program reads them from a store file, as another process
// would: one text per row, its columns joined by "|". Empty when sqlite3 fails.
QStringList sqliteRows(const QString &file, const QString &sql);

} // namespace varnesk::test
