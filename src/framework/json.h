#pragma once

#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace varnesk {

// Ordered, so writers emit keys in the order they are set and readers see the text's order.
using Json = nlohmann::ordered_json;

// Parses a JSON text that must be an object. A syntax error is a FormatException with the
// parser's own text; any other top-level value gives typeName + " must be a JSON object".
Json decodeJsonObject(QByteArrayView utf8, QStringView typeName);

// Key readers: absent key and null behave alike; a wrong type is a FormatException whose
// message is the key followed by " must be a string" / " must be a boolean" / " must be an integer".
QString requireString(const Json &map, std::string_view key);
std::optional<QString> optionalString(const Json &map, std::string_view key);
std::optional<bool> optionalBool(const Json &map, std::string_view key);
// Integers may arrive as whole-valued finite reals (53317.0); nothing outside qint64 passes.
qint64 requireInt(const Json &map, std::string_view key);
std::optional<qint64> optionalInt(const Json &map, std::string_view key);

// The integer a JSON value holds under the rules above, or absent.
std::optional<qint64> jsonToInt(const Json &value);

// The value under key, or nullptr when the key is absent. Never inserts.
const Json *jsonFind(const Json &map, std::string_view key);

QString jsonText(const Json &stringValue);
std::string jsonKey(const QString &text);
Json toJson(const QString &text);
Json toJson(const std::optional<QString> &text);
QByteArray serializeJson(const Json &value);

// Enumerations travel by name. Specialise EnumNames<E> with `static constexpr std::array names`
// listing the names in declaration order of an enum whose values run 0, 1, 2, ...
template <typename E>
struct EnumNames;

template <typename E>
std::optional<E> enumByName(std::string_view raw)
{
    const auto &names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == raw)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

template <typename E>
std::optional<E> enumByName(const Json &raw)
{
    if (!raw.is_string())
        return std::nullopt;
    return enumByName<E>(std::string_view(raw.get_ref<const std::string &>()));
}

template <typename E>
std::optional<E> enumByName(const QString &raw)
{
    const QByteArray utf8 = raw.toUtf8();
    return enumByName<E>(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

template <typename E>
constexpr std::string_view enumNameView(E value)
{
    return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

template <typename E>
QString enumName(E value)
{
    const auto name = enumNameView(value);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

} // namespace varnesk
