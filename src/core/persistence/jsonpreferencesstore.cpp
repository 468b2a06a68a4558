/*
 * Connects the PreferencesStore interface to a JsonPreferenceFile: reads are answered at once, and
 * changes are handed to the file before the returned task completes. The two open() functions
 * differ in what backs the store, the platform's preferences or a file that
 * writeThroughTemporary() saves.
 */
#include "core/persistence/jsonpreferencesstore.h"

#include "framework/errors.h"
#include "platform/platformpreferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace varnesk {

PreferencesStore::~PreferencesStore() = default;

// The constructor expects a file that is ready for reading; both open() functions see to that
// first.
JsonPreferencesStore::JsonPreferencesStore(std::shared_ptr<JsonPreferenceFile> file)
    : m_file(std::move(file))
{
}

std::optional<QString> JsonPreferencesStore::getString(std::string_view key) const
{
    return m_file->getString(key);
}

std::optional<bool> JsonPreferencesStore::getBool(std::string_view key) const
{
    return m_file->getBool(key);
}

std::optional<qint64> JsonPreferencesStore::getInt(std::string_view key) const
{
    return m_file->getInt(key);
}

std::optional<QStringList> JsonPreferencesStore::getStringList(std::string_view key) const
{
    return m_file->getStringList(key);
}

// Key and value are taken by value, here and in the other setters, so that they live in the
// coroutine's frame. An exception from put() reaches the caller when it awaits the task.
QCoro::Task<void> JsonPreferencesStore::setString(std::string key, QString value)
{
    m_file->put(key, toJson(value));
    co_return;
}

QCoro::Task<void> JsonPreferencesStore::setBool(std::string key, bool value)
{
    m_file->put(key, value);
    co_return;
}

QCoro::Task<void> JsonPreferencesStore::setInt(std::string key, qint64 value)
{
    m_file->put(key, value);
    co_return;
}

QCoro::Task<void> JsonPreferencesStore::remove(std::string key)
{
    m_file->remove(key);
    co_return;
}

QCoro::Task<std::unique_ptr<SharedPreferencesStore>> SharedPreferencesStore::open(QString path)
{
    std::shared_ptr<JsonPreferenceFile> platform = co_await PlatformPreferences::open(path);
    // Plain new, because make_unique cannot reach a constructor that is not public.
    co_return std::unique_ptr<SharedPreferencesStore>(new SharedPreferencesStore(std::move(platform)));
}

namespace {

// Saves data as the whole new content of path, or throws VarneskException.
void writeThroughTemporary(const QString &path, const QByteArray &data)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw VarneskException(u"Cannot create the folder "_s + folder);
    // Next to the target, so that the rename stays within one file system.
    const QString temporary = path + u".tmp"_s;
    QFile file(temporary);
    // The preferences hold the identity's key: readable by this user only, before any byte is
    // written (a leftover temporary keeps its old mode unless it is set again).
    constexpr QFileDevice::Permissions userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, userOnly) || !file.setPermissions(userOnly)
        || file.write(data) != data.size() || !file.flush())
        throw VarneskException(u"Cannot write "_s + temporary + u": "_s + file.errorString());
#ifdef Q_OS_WIN
    // flush() only hands Qt's buffer to the system. This forces the bytes to the disk, and it must
    // come before the rename, or a power loss could leave the final name on incomplete content.
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    // Closed before the rename, which Windows can refuse for an open file. The handle is gone
    // afterwards, so the sync result is taken earlier.
    file.close();
    if (!synced)
        throw VarneskException(u"Cannot write "_s + temporary + u" to disk"_s);

    const std::filesystem::path from(temporary.toStdU16String());
    const std::filesystem::path to(path.toStdU16String());
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error) {
        // Some file systems refuse to rename over an existing file.
        std::filesystem::remove(to, error);
        // Overwrites the error of the remove: only this second rename decides whether the save
        // succeeded.
        std::filesystem::rename(from, to, error);
        if (error)
            throw VarneskException(u"Cannot replace "_s + path + u": "_s
                                   + QString::fromStdString(error.message()));
    }
}

} // namespace

// open() does not fall back on this path; the caller passes it.
QString JsonFilePreferencesStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + u"/varnesk_preferences.json"_s;
}

QCoro::Task<std::unique_ptr<JsonFilePreferencesStore>> JsonFilePreferencesStore::open(QString path)
{
    auto file = std::make_shared<JsonPreferenceFile>(path, writeThroughTemporary,
                                                     JsonPreferenceFile::Unreadable::startEmpty);
    // Loaded before the store exists, so its getters never see a file not yet read.
    file->load();
    co_return std::unique_ptr<JsonFilePreferencesStore>(new JsonFilePreferencesStore(std::move(file)));
}

} // namespace varnesk
