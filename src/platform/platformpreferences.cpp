/*
 * Ties the generic JSON preference file to private writes and to the policy of backing up
 * unreadable content, and picks its path.
 */
#include "platform/platformpreferences.h"

#include "platform/privatefile.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace varnesk {

QString PlatformPreferences::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + u"/preferences.json"_s;
}

PlatformPreferences::PlatformPreferences(QString path)
    : JsonPreferenceFile(std::move(path), writePrivateFile, JsonPreferenceFile::Unreadable::keepBackup)
{
}

QCoro::Task<std::shared_ptr<PlatformPreferences>> PlatformPreferences::open(QString path)
{
    auto store = std::make_shared<PlatformPreferences>(path.isEmpty() ? defaultPath() : path);
    // Nothing is awaited here, so the file is read within the call to open() itself.
    store->load();
    co_return store;
}

} // namespace varnesk
