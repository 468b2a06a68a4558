/*
 * Turns UTF-8 text into JSON objects and back, and reads typed fields out of them. The optional
 * readers look a key up with jsonFind, take absent or null as no value and raise a FormatException
 * on a wrong type; the require readers build on them and turn no value into the same error.
 * Strings pass into Qt with explicit lengths, so an embedded zero character does not cut them.
 */
#include "framework/json.h"

#include "framework/errors.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

QString keyText(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

[[noreturn]] void wrongType(std::string_view key, QLatin1StringView ending)
{
    throw FormatException(keyText(key) + ending);
}

QString parserMessage(const nlohmann::json::exception &e)
{
    // nlohmann prefixes "[json.exception.parse_error.101] "; the rest is the useful part.
    QString text = QString::fromUtf8(e.what());
    // For "[a.b.101] parse error" close is 8 and the text from 10 on is kept; a message without
    // the prefix passes whole.
    const qsizetype close = text.indexOf(u"] "_s);
    if (text.startsWith(u'[') && close > 0)
        text = text.mid(close + 2);
    return text;
}

} // namespace

Json decodeJsonObject(QByteArrayView utf8, QStringView typeName)
{
    Json value;
    try {
        value = Json::parse(utf8.begin(), utf8.end());
    } catch (const nlohmann::json::exception &e) {
        throw FormatException(parserMessage(e));
    }
    if (!value.is_object())
        throw FormatException(typeName.toString() + u" must be a JSON object"_s);
    return value;
}

const Json *jsonFind(const Json &map, std::string_view key)
{
    // An array or scalar reads like a map without the key, so optional readers give no value and
    // require readers throw.
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

QString jsonText(const Json &stringValue)
{
    // The value must already hold a string: otherwise get_ref throws the library's own type error,
    // not a FormatException.
    const auto &s = stringValue.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string jsonKey(const QString &text)
{
    return text.toStdString();
}

Json toJson(const QString &text)
{
    return Json(text.toStdString());
}

Json toJson(const std::optional<QString> &text)
{
    // optionalString reads null back as absent, so an empty optional survives the round trip.
    return text ? toJson(*text) : Json(nullptr);
}

QByteArray serializeJson(const Json &value)
{
    // Compact, with non-ASCII characters left as UTF-8; strict makes dump() throw on invalid UTF-8
    // instead of altering it.
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString requireString(const Json &map, std::string_view key)
{
    auto value = optionalString(map, key);
    // Only absent or null gets here; a wrong type has already thrown in optionalString.
    if (!value)
        wrongType(key, " must be a string"_L1);
    return *value;
}

std::optional<QString> optionalString(const Json &map, std::string_view key)
{
    const Json *value = jsonFind(map, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, " must be a string"_L1);
    return jsonText(*value);
}

std::optional<bool> optionalBool(const Json &map, std::string_view key)
{
    const Json *value = jsonFind(map, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, " must be a boolean"_L1);
    return value->get<bool>();
}

std::optional<qint64> jsonToInt(const Json &value)
{
    // is_number_integer() is true for unsigned values too, but those need the range check below:
    // 9223372036854775808 would turn negative here.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    // 53317.0 gives 53317, while 53317.5 differs from its rounding and gives nothing.
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(d) || d != std::round(d) || d < -9223372036854775808.0
            || d >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    return std::nullopt;
}

qint64 requireInt(const Json &map, std::string_view key)
{
    auto value = optionalInt(map, key);
    if (!value)
        wrongType(key, " must be an integer"_L1);
    return *value;
}

std::optional<qint64> optionalInt(const Json &map, std::string_view key)
{
    const Json *value = jsonFind(map, key);
    if (!value || value->is_null())
        return std::nullopt;
    auto result = jsonToInt(*value);
    // A fractional or out-of-range number is an error like a wrong type, not an absent value.
    if (!result)
        wrongType(key, " must be an integer"_L1);
    return result;
}

} // namespace varnesk
