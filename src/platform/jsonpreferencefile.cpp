/*
 * Keeps typed preferences as one JSON object in memory, which load fills and the typed getters
 * read through find. put and remove build a changed copy and hand it to commit, which writes it
 * out before memory takes it over. The keys that find could not use and the bytes that load kept
 * decide in commit whether the old file is set aside first.
 */
#include "platform/jsonpreferencefile.h"

#include "framework/errors.h"
#include "framework/logger.h"
#include "platform/privatefile.h"

#include <QFile>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("Preferences");

bool fitsText(const Json &value)
{
    return value.is_string();
}

bool fitsBool(const Json &value)
{
    return value.is_boolean();
}

// Accepts what qint64 can hold: 9223372036854775807 fits, while 9223372036854775808 parses as
// unsigned and is turned away, since reading it as qint64 would change its value.
bool fitsInt(const Json &value)
{
    return value.is_number_integer()
        && !(value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()));
}

// An empty array passes, as all_of holds for no items; a single number among the texts fails the
// whole list.
bool fitsTextList(const Json &value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), fitsText);
}

QString describe(const Json &value)
{
    if (value.is_string())
        return u"a text"_s;
    if (value.is_boolean())
        return u"a boolean"_s;
    if (value.is_number_integer())
        return fitsInt(value) ? u"an integer"_s : u"an integer beyond 64 bits"_s;
    if (value.is_number())
        return u"a real number"_s;
    if (value.is_array())
        return fitsTextList(value) ? u"a list of texts"_s : u"a list with an item that is not a text"_s;
    return u"an object"_s;
}

// Integers read back unsigned from the file and are written signed: the same kind.
int kind(const Json &value)
{
    return value.is_number_integer() ? int(Json::value_t::number_integer) : int(value.type());
}

} // namespace

JsonPreferenceFile::JsonPreferenceFile(QString path, Writer writer, Unreadable unreadable)
    : m_path(std::move(path))
    , m_writer(std::move(writer))
    , m_unreadable(unreadable)
{
}

void JsonPreferenceFile::load()
{
    // Reset first, so that a missing or unusable file leaves an empty object to read from and add
    // to.
    m_map = Json::object();
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw VarneskException(u"Cannot read "_s + m_path + u": "_s + file.errorString());
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw VarneskException(u"Cannot read "_s + m_path + u": "_s + file.errorString());
    QString cause;
    try {
        Json parsed = Json::parse(text.constBegin(), text.constEnd());
        if (parsed.is_object()) {
            m_map = std::move(parsed);
            // Kept even though the text parsed: a single entry may still turn out to be of the
            // wrong type when a getter asks for it.
            if (m_unreadable == Unreadable::keepBackup)
                m_read = text;
            return;
        }
        cause = u"it holds "_s + describe(parsed);
    } catch (const Json::parse_error &e) {
        // "[json.exception.parse_error.101] parse error at ...": the part after the tag.
        cause = QString::fromUtf8(e.what()).section(u"] "_s, 1);
    }
    if (m_unreadable != Unreadable::keepBackup)
        return;
    // From here on the first change of any key counts as replacing unreadable content.
    m_wholeUnreadable = true;
    // m_read stays empty in this case, so commit finds nothing to keep aside.
    if (text.isEmpty()) {
        log.warning(u"The preferences file "_s + m_path + u" is empty; starting from defaults"_s);
        return;
    }
    m_read = text;
    log.warning(u"The preferences file "_s + m_path
                    + u" holds no JSON object; starting from defaults, the file is kept aside on the first change"_s,
                cause);
}

// The pointer leads into m_map and holds only until the next successful change replaces the map.
const Json *JsonPreferenceFile::find(std::string_view key, bool (*fits)(const Json &), QStringView wanted) const
{
    const Json *value = jsonFind(m_map, key);
    if (!value || value->is_null())
        return nullptr;
    if (fits(*value))
        return value;
    // emplace reports whether the key is new, which limits the warning to one per key. The set
    // also tells put and remove that the stored value of this key could not be used.
    if (m_unreadable == Unreadable::keepBackup && m_misread.emplace(key).second)
        log.warning(u"The preferences file "_s + m_path + u" holds "_s + QString::fromUtf8(key.data(), qsizetype(key.size()))
                    + u" as "_s + describe(*value) + u" where "_s + wanted
                    + u" is read; it counts as absent, and the file is kept aside before it is replaced"_s);
    return nullptr;
}

std::optional<QString> JsonPreferenceFile::getString(std::string_view key) const
{
    const Json *value = find(key, fitsText, u"a text");
    return value ? std::optional(jsonText(*value)) : std::nullopt;
}

std::optional<bool> JsonPreferenceFile::getBool(std::string_view key) const
{
    const Json *value = find(key, fitsBool, u"a boolean");
    return value ? std::optional(value->get<bool>()) : std::nullopt;
}

std::optional<qint64> JsonPreferenceFile::getInt(std::string_view key) const
{
    const Json *value = find(key, fitsInt, u"an integer");
    return value ? std::optional(value->get<qint64>()) : std::nullopt;
}

std::optional<QStringList> JsonPreferenceFile::getStringList(std::string_view key) const
{
    const Json *value = find(key, fitsTextList, u"a list of texts");
    if (!value)
        return std::nullopt;
    QStringList list;
    list.reserve(qsizetype(value->size()));
    for (const Json &item : *value)
        list << jsonText(item);
    return list;
}

void JsonPreferenceFile::put(std::string_view key, Json value)
{
    const Json *old = jsonFind(m_map, key);
    // A value of another type may never have been read: it goes aside all the same.
    const bool replacesUnreadable = m_misread.contains(key) || (old && !old->is_null() && kind(*old) != kind(value));
    // The change is made on a copy, because m_map has to go on matching the file if the writer
    // throws.
    Json next = m_map;
    next[std::string(key)] = std::move(value);
    commit(key, replacesUnreadable, std::move(next));
}

// Removing an absent key leaves the object as it was but still writes the file.
void JsonPreferenceFile::remove(std::string_view key)
{
    Json next = m_map;
    next.erase(std::string(key));
    commit(key, m_misread.contains(key), std::move(next));
}

void JsonPreferenceFile::commit(std::string_view key, bool replacesUnreadable, Json next)
{
    // m_backupPath limits this to one backup per object. Storing an integer over a stored text
    // triggers it, while storing 6 over 5 does not.
    if (m_unreadable == Unreadable::keepBackup && !m_backupPath && !m_read.isEmpty()
        && (m_wholeUnreadable || replacesUnreadable)) {
        // The bytes as read: an earlier change of this run may have rewritten the file already.
        m_backupPath = keepAside(m_path, m_read);
        m_read.clear();
        if (m_wholeUnreadable)
            log.warning(u"The unreadable preferences file was kept as "_s + *m_backupPath);
        else
            log.warning(u"The preferences file "_s + m_path + u" was kept as "_s + *m_backupPath + u" before "_s
                        + QString::fromUtf8(key.data(), qsizetype(key.size())) + u" was replaced"_s);
    }
    // The write comes before the move: an exception from the writer leaves m_map untouched.
    m_writer(m_path, serializeJson(next));
    m_map = std::move(next);
}

} // namespace varnesk
