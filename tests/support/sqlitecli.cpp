#include "support/sqlitecli.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace varnesk::test {

QStringList sqliteRows(const QString &file, const QString &sql)
{
    QProcess process;
    // A writer may hold the file for a moment; sqlite3 waits for it.
    process.start(u"sqlite3"_s, {u"-batch"_s, u"-cmd"_s, u".timeout 10000"_s, u"-separator"_s, u"|"_s, file, sql});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace varnesk::test
