#pragma once

#include "framework/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string_view>

namespace varnesk {

// Typed entries of one JSON object kept in a file. Reads answer from memory: a value of another
// type than asked (null included) reads as absent. Every change writes the whole object through
// the writer at once, so writes reach the file in the order they were asked for; when a write
// fails, memory keeps the values the file holds and the error reaches the caller.
class JsonPreferenceFile
{
public:
    using Writer = std::function<void(const QString &path, const QByteArray &data)>;
    // What to do with a file whose text is not a JSON object: start empty either way; with
    // keepBackup it is renamed aside before the first write replaces it.
    enum class Unreadable { startEmpty, keepBackup };

    JsonPreferenceFile(QString path, Writer writer, Unreadable unreadable);

    // Reads the file when it exists. Content that is not a JSON object is not an error; a file
    // that cannot be read is.
    void load();

    const QString &path() const { return m_path; }
    // Where an unreadable file was moved, once the first write has happened.
    const std::optional<QString> &backupPath() const { return m_backupPath; }

    std::optional<QString> getString(std::string_view key) const;
    std::optional<bool> getBool(std::string_view key) const;
    std::optional<qint64> getInt(std::string_view key) const;
    std::optional<QStringList> getStringList(std::string_view key) const;

    void put(std::string_view key, Json value);
    void remove(std::string_view key);

private:
    void commit(Json next);

    QString m_path;
    Writer m_writer;
    Unreadable m_unreadable;
    Json m_map = Json::object();
    bool m_pendingBackup = false;
    std::optional<QString> m_backupPath;
};

} // namespace varnesk
