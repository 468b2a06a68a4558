#pragma once

#include "framework/errors.h"
#include "framework/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace varnesk {

// A text-to-text JSON object whose entries keep their order (an answer lists its tokens in the
// order of the request).
using TextMap = std::vector<std::pair<QString, QString>>;

// Reads the fields of one room record. The room records are lenient by design: a text field
// takes any JSON value's text form, an integer field rounds numbers and reads numeric texts, a
// flag reads non-zero numbers and the text "true". Every failure is a FormatException naming the
// record and the key; a required key that is absent or null fails.
class DtoReader
{
public:
    // Fails unless json is an object.
    DtoReader(const Json &json, QStringView record);
    DtoReader(Json &&, QStringView) = delete; // keeps a reference

    QString text(std::string_view key) const;
    qint64 integer(std::string_view key) const;
    std::optional<qint64> optionalInteger(std::string_view key) const;
    bool flag(std::string_view key) const;
    const Json &object(std::string_view key) const;
    TextMap textMap(std::string_view key) const;

    template <typename E>
    E enumValue(std::string_view key) const
    {
        const Json &value = required(key);
        if (const auto parsed = enumByName<E>(value))
            return *parsed;
        fail(key, QStringLiteral(" has an unknown value"));
    }

    template <typename T>
    T record(std::string_view key) const
    {
        return T::fromJson(object(key));
    }

    // A missing or null optional list reads as empty.
    template <typename T>
    QList<T> list(std::string_view key, bool optional = false) const
    {
        const Json *value = jsonFind(m_json, key);
        if (optional && (!value || value->is_null()))
            return {};
        const Json &items = required(key);
        if (!items.is_array())
            fail(key, QStringLiteral(" must be a list"));
        QList<T> result;
        result.reserve(qsizetype(items.size()));
        for (const Json &item : items)
            result.append(T::fromJson(item));
        return result;
    }

private:
    const Json &required(std::string_view key) const;
    [[noreturn]] void fail(std::string_view key, const QString &ending) const;

    const Json &m_json;
    QString m_record;
};

// The text form of any JSON value: a string as itself, anything else as its JSON text.
QString jsonValueText(const Json &value);

// Writers and text forms shared by the records.
Json toJson(const TextMap &map);
QString recordText(const TextMap &map);
QString recordText(const Json &value);
QString recordText(const std::optional<qint64> &value);
size_t qHash(const TextMap &map, size_t seed = 0) noexcept;
size_t qHashJson(const Json &value, size_t seed = 0) noexcept;

template <typename T>
Json toJsonList(const QList<T> &items)
{
    Json array = Json::array();
    for (const T &item : items)
        array.push_back(item.toJson());
    return array;
}

template <typename T>
QString recordText(const QList<T> &items)
{
    QString text = QStringLiteral("[");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += items[i].toString();
    }
    return text + u']';
}

} // namespace varnesk
