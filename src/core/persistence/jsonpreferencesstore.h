#pragma once

#include "core/persistence/preferencesstore.h"
#include "platform/jsonpreferencefile.h"

#include <memory>

namespace varnesk {

// A PreferencesStore over a typed JSON file: the platform's store, or a file of our own.
class JsonPreferencesStore : public PreferencesStore
{
public:
    std::optional<QString> getString(std::string_view key) const override;
    std::optional<bool> getBool(std::string_view key) const override;
    std::optional<qint64> getInt(std::string_view key) const override;
    std::optional<QStringList> getStringList(std::string_view key) const override;

    QCoro::Task<void> setString(std::string key, QString value) override;
    QCoro::Task<void> setBool(std::string key, bool value) override;
    QCoro::Task<void> setInt(std::string key, qint64 value) override;
    QCoro::Task<void> remove(std::string key) override;

protected:
    explicit JsonPreferencesStore(std::shared_ptr<JsonPreferenceFile> file);

private:
    std::shared_ptr<JsonPreferenceFile> m_file;
};

// The store the system uses: forwards to the platform's key-value preferences.
class SharedPreferencesStore : public JsonPreferencesStore
{
public:
    static QCoro::Task<std::unique_ptr<SharedPreferencesStore>> open(QString path = {});

private:
    using JsonPreferencesStore::JsonPreferencesStore;
};

// All entries in one JSON object in "varnesk_preferences.json": each change writes the file's
// path + ".tmp", flushed to disk, then renames it over the file, so a crash mid-write leaves the
// old file whole. The file is readable by this user only, like the platform's store. Content
// that is not a JSON object opens as an empty store.
class JsonFilePreferencesStore : public JsonPreferencesStore
{
public:
    static QString defaultPath();
    static QCoro::Task<std::unique_ptr<JsonFilePreferencesStore>> open(QString path);

private:
    using JsonPreferencesStore::JsonPreferencesStore;
};

} // namespace varnesk
