#pragma once

#include "framework/errors.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace varnesk {

// A call on a channel that no native side answers.
class MissingPluginException : public VarneskException
{
public:
    using VarneskException::VarneskException;
    QString toString() const override;
};

// A named channel to a native media service. A handler answers a method with a value or none;
// a channel without one fails every call with MissingPluginException. The desktop build
// registers none.
class MethodChannel
{
public:
    using Handler = std::function<QCoro::Task<std::optional<QVariant>>(QString method, QVariant arguments)>;

    explicit MethodChannel(QString name);

    QString name() const { return m_name; }
    static void setHandler(const QString &channel, Handler handler);

    QCoro::Task<std::optional<QVariant>> invokeMethod(QString method, QVariant arguments) const;

private:
    QString m_name;
};

} // namespace varnesk
