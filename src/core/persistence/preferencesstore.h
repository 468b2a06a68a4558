#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <string_view>

namespace varnesk {

// Typed key-value access to the stored preferences. Reads answer at once (a value of another
// type reads as absent); writes complete when the value is stored and throw when it is not.
class PreferencesStore
{
public:
    virtual ~PreferencesStore();

    virtual std::optional<QString> getString(std::string_view key) const = 0;
    virtual std::optional<bool> getBool(std::string_view key) const = 0;
    virtual std::optional<qint64> getInt(std::string_view key) const = 0;
    virtual std::optional<QStringList> getStringList(std::string_view key) const = 0;

    virtual QCoro::Task<void> setString(std::string key, QString value) = 0;
    virtual QCoro::Task<void> setBool(std::string key, bool value) = 0;
    virtual QCoro::Task<void> setInt(std::string key, qint64 value) = 0;
    virtual QCoro::Task<void> remove(std::string key) = 0;
};

} // namespace varnesk
