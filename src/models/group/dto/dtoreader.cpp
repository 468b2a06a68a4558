/*
 * Turns loosely typed JSON fields into strict values for the room records, and supplies the text,
 * JSON and hash helpers those records share. The typed readers go through required(), which
 * refuses an absent or null value, and then convert what they get; failures end in fail(), which
 * builds the message from the record name and the key. The reader refers to the caller's JSON
 * instead of copying it, so that JSON must outlive the reader and any reference object() returns.
 */
#include "models/group/dto/dtoreader.h"

#include <QHash>

#include <cmath>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

QString keyText(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// 2^63 itself is out of range; every double below it converts exactly.
std::optional<qint64> roundedInteger(double d)
{
    if (!std::isfinite(d))
        return std::nullopt;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double r = std::round(d);
    // Converting an out-of-range double to qint64 is undefined, so the range is checked first. The
    // lower bound, -2^63, is itself a valid value.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(r);
}

bool isDigit(QChar c)
{
    // ASCII digits only, unlike QChar::isDigit(), so toLatin1() below loses nothing.
    return c >= u'0' && c <= u'9';
}

// A decimal number: optional sign, digits with an optional fraction, optional exponent.
// White space around it is allowed. Anything else (hex, "NaN", "Infinity") is no number.
std::optional<qint64> integerFromText(QStringView raw)
{
    const QStringView t = raw.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(t[i]))
        ++i, ++digits;
    bool whole = true;
    if (i < n && t[i] == u'.') {
        whole = false;
        ++i;
        while (i < n && isDigit(t[i]))
            ++i, ++digits;
    }
    // Refuses an empty text, a lone sign and a lone point; ".5" has a digit and goes on.
    if (digits == 0)
        return std::nullopt;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        whole = false;
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && isDigit(t[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    const QByteArray latin = t.toLatin1();
    bool ok = false;
    // As a double, "9007199254740993" would become 9007199254740992. A whole number too large for
    // qint64 is refused, not retried as a double.
    if (whole) {
        // Exact, also beyond the 53 bits a double holds.
        const qint64 value = latin.toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    const double value = latin.toDouble(&ok);
    return ok ? roundedInteger(value) : std::nullopt;
}

} // namespace

DtoReader::DtoReader(const Json &json, QStringView record) : m_json(json), m_record(record.toString())
{
    if (!json.is_object())
        throw FormatException(m_record + u" must be a JSON object"_s);
}

void DtoReader::fail(std::string_view key, const QString &ending) const
{
    throw FormatException(m_record + u'.' + keyText(key) + ending);
}

const Json &DtoReader::required(std::string_view key) const
{
    const Json *value = jsonFind(m_json, key);
    if (!value || value->is_null())
        fail(key, u" is required"_s);
    return *value;
}

QString DtoReader::text(std::string_view key) const
{
    return jsonValueText(required(key));
}

qint64 DtoReader::integer(std::string_view key) const
{
    const Json &value = required(key);
    std::optional<qint64> result;
    // This test comes first because is_number_integer() is also true for unsigned values. One
    // above the qint64 maximum leaves the result empty and fails below.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            result = qint64(u);
    } else if (value.is_number_integer()) {
        result = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        result = roundedInteger(value.get<double>());
    } else {
        // A text such as "1e3" gives 1000; a boolean, list or object has no numeric text and
        // fails.
        result = integerFromText(jsonValueText(value));
    }
    if (!result)
        fail(key, u" must be an integer"_s);
    return *result;
}

std::optional<qint64> DtoReader::optionalInteger(std::string_view key) const
{
    const Json *value = jsonFind(m_json, key);
    if (!value || value->is_null())
        return std::nullopt;
    // A value that is present but no integer still throws; only absence and null read as empty.
    return integer(key);
}

bool DtoReader::flag(std::string_view key) const
{
    const Json &value = required(key);
    if (value.is_number_float())
        return value.get<double>() != 0.0;
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() != 0;
    if (value.is_number_integer())
        return value.get<std::int64_t>() != 0;
    // A JSON true has the text "true" and so passes here too. Other texts, even "1", read as false
    // without an error.
    return jsonValueText(value) == u"true"_s;
}

const Json &DtoReader::object(std::string_view key) const
{
    const Json &value = required(key);
    if (!value.is_object())
        fail(key, u" must be a JSON object"_s);
    return value;
}

TextMap DtoReader::textMap(std::string_view key) const
{
    const Json &value = object(key);
    TextMap map;
    map.reserve(value.size());
    for (const auto &[entryKey, entry] : value.items()) {
        // The error names the map's key, not the entry's.
        if (entry.is_null())
            fail(key, u" must map texts to texts"_s);
        map.emplace_back(QString::fromStdString(entryKey), jsonValueText(entry));
    }
    return map;
}

QString jsonValueText(const Json &value)
{
    if (value.is_string())
        return jsonText(value);
    // With the replace handler, invalid UTF-8 inside a nested string becomes a replacement
    // character instead of an exception.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json toJson(const TextMap &map)
{
    Json json = Json::object();
    // If a key occurs twice, the later value wins.
    for (const auto &[key, value] : map)
        json[key.toStdString()] = value.toStdString();
    return json;
}

QString recordText(const TextMap &map)
{
    QString text = u"{"_s;
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (i > 0)
            text += u", "_s;
        text += map[i].first + u": "_s + map[i].second;
    }
    return text + u'}';
}

QString recordText(const Json &value)
{
    return jsonValueText(value);
}

QString recordText(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : u"null"_s;
}

size_t qHash(const TextMap &map, size_t seed) noexcept
{
    // Each pair's hash seeds the next, so order counts, as it does in the vector's equality.
    for (const auto &[key, value] : map)
        seed = qHashMulti(seed, key, value);
    return seed;
}

size_t qHashJson(const Json &value, size_t seed) noexcept
{
    // The function is noexcept, so an exception from dump() over invalid UTF-8 would end the
    // program; the replace handler avoids that.
    return qHash(QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace)),
                 seed);
}

} // namespace varnesk
