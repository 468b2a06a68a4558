/*
 * Points the home and XDG variables at folders created inside a temporary directory, and puts the
 * earlier values back on destruction. The variables belong to the whole process, so two
 * overlapping objects must be destroyed in reverse order.
 */
#include "support/tempenv.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace varnesk::test {

TempEnv::TempEnv()
{
    QStandardPaths::setTestModeEnabled(true);
    const std::pair<const char *, const char *> vars[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_DOWNLOAD_DIR", "home/Downloads"},
        {"XDG_DOCUMENTS_DIR", "home/Documents"},
    };
    for (const auto &[name, sub] : vars) {
        const QByteArray key(name);
        // An unset variable is saved as nullopt, apart from an empty one, so that the destructor
        // unsets it again.
        m_saved[key] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        const QString dir = m_dir.filePath(QString::fromLatin1(sub));
        QDir().mkpath(dir);
        qputenv(name, dir.toUtf8());
    }
}

TempEnv::~TempEnv()
{
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

} // namespace varnesk::test
