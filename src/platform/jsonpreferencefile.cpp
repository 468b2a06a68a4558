#include "platform/jsonpreferencefile.h"

#include "framework/errors.h"
#include "framework/logger.h"

#include <QDateTime>
#include <QFile>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("Preferences");

} // namespace

JsonPreferenceFile::JsonPreferenceFile(QString path, Writer writer, Unreadable unreadable)
    : m_path(std::move(path))
    , m_writer(std::move(writer))
    , m_unreadable(unreadable)
{
}

void JsonPreferenceFile::load()
{
    m_map = Json::object();
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw VarneskException(u"Cannot read "_s + m_path + u": "_s + file.errorString());
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw VarneskException(u"Cannot read "_s + m_path + u": "_s + file.errorString());
    Json parsed = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (parsed.is_object()) {
        m_map = std::move(parsed);
        return;
    }
    if (m_unreadable == Unreadable::keepBackup) {
        m_pendingBackup = true;
        log.warning(u"The preferences file "_s + m_path
                    + u" holds no JSON object; starting from defaults, the file is kept aside on the first change"_s);
    }
}

std::optional<QString> JsonPreferenceFile::getString(std::string_view key) const
{
    const Json *value = jsonFind(m_map, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return jsonText(*value);
}

std::optional<bool> JsonPreferenceFile::getBool(std::string_view key) const
{
    const Json *value = jsonFind(m_map, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<qint64> JsonPreferenceFile::getInt(std::string_view key) const
{
    const Json *value = jsonFind(m_map, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned() && value->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return value->get<qint64>();
}

std::optional<QStringList> JsonPreferenceFile::getStringList(std::string_view key) const
{
    const Json *value = jsonFind(m_map, key);
    if (!value || !value->is_array())
        return std::nullopt;
    QStringList list;
    list.reserve(qsizetype(value->size()));
    for (const Json &item : *value) {
        if (!item.is_string())
            return std::nullopt;
        list << jsonText(item);
    }
    return list;
}

void JsonPreferenceFile::put(std::string_view key, Json value)
{
    Json next = m_map;
    next[std::string(key)] = std::move(value);
    commit(std::move(next));
}

void JsonPreferenceFile::remove(std::string_view key)
{
    Json next = m_map;
    next.erase(std::string(key));
    commit(std::move(next));
}

void JsonPreferenceFile::commit(Json next)
{
    if (m_pendingBackup) {
        const QString backup = m_path + u".unreadable-"_s
            + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-hhmmss"_s);
        if (!QFile::rename(m_path, backup) && QFile::exists(m_path))
            throw VarneskException(u"Cannot keep the unreadable preferences file aside as "_s + backup);
        m_pendingBackup = false;
        m_backupPath = backup;
        log.warning(u"The unreadable preferences file was kept as "_s + backup);
    }
    m_writer(m_path, serializeJson(next));
    m_map = std::move(next);
}

} // namespace varnesk
