/*
 * Looks up a channel's handler in one table shared by the whole process and awaits its answer. A
 * channel object holds just its name, so objects with equal names reach the same handler.
 */
#include "desktop/methodchannel.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

QHash<QString, MethodChannel::Handler> &handlers()
{
    static QHash<QString, MethodChannel::Handler> registry;
    return registry;
}

} // namespace

QString MissingPluginException::toString() const
{
    return u"MissingPluginException("_s + message() + u")"_s;
}

MethodChannel::MethodChannel(QString name)
    : m_name(std::move(name))
{
}

void MethodChannel::setHandler(const QString &channel, Handler handler)
{
    // An empty handler unregisters the channel, so later calls on it fail again.
    if (handler)
        handlers().insert(channel, std::move(handler));
    else
        handlers().remove(channel);
}

QCoro::Task<std::optional<QVariant>> MethodChannel::invokeMethod(QString method,
                                                                 QVariant arguments) const
{
    // This copy lives in the coroutine, so the handler stays alive across the co_await even if
    // setHandler() replaces or removes it meanwhile.
    const Handler handler = handlers().value(m_name);
    if (!handler)
        throw MissingPluginException(u"No implementation found for method "_s + method
                                     + u" on channel "_s + m_name);
    auto task = handler(method, arguments);
    co_return co_await task;
}

} // namespace varnesk
