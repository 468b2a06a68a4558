#pragma once

#include "framework/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <string>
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
    // What to do with what cannot be read: a file whose text is not a JSON object starts empty
    // either way. With keepBackup that file, or a value of another type than its reader asks
    // for, is told as a WARNING naming the file and the cause, and the file as it was read is
    // kept aside (keepAside) before the first change that replaces what could not be read.
    enum class Unreadable { startEmpty, keepBackup };

    JsonPreferenceFile(QString path, Writer writer, Unreadable unreadable);

    // Reads the file when it exists. Content that is not a JSON object is not an error; a file
    // that cannot be read is.
    void load();

    const QString &path() const { return m_path; }
    // Where the file as read was kept, once a change has replaced what could not be read.
    const std::optional<QString> &backupPath() const { return m_backupPath; }

    std::optional<QString> getString(std::string_view key) const;
    std::optional<bool> getBool(std::string_view key) const;
    std::optional<qint64> getInt(std::string_view key) const;
    std::optional<QStringList> getStringList(std::string_view key) const;

    void put(std::string_view key, Json value);
    void remove(std::string_view key);

private:
    // The value of key when it is not null; a value of another type is told once.
    const Json *find(std::string_view key, bool (*fits)(const Json &), QStringView wanted) const;
    void commit(std::string_view key, bool replacesUnreadable, Json next);

    QString m_path;
    Writer m_writer;
    Unreadable m_unreadable;
    Json m_map = Json::object();
    // The file as read, until it is kept aside.
    QByteArray m_read;
    bool m_wholeUnreadable = false;
    mutable std::set<std::string, std::less<>> m_misread;
    std::optional<QString> m_backupPath;
};

} // namespace varnesk
