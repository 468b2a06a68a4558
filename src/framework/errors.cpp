/*
 * Keeps each error's message as a QString and as UTF-8, and turns any exception into display text.
 * The errorText() overload for an exception_ptr rethrows it to reach the object, then passes it to
 * the overload that takes a reference.
 */
#include "framework/errors.h"

using namespace Qt::StringLiterals;

namespace varnesk {

VarneskException::VarneskException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

const char *VarneskException::what() const noexcept
{
    // Points into m_utf8, so it is valid only while this exception object lives.
    return m_utf8.constData();
}

QString VarneskException::toString() const
{
    return m_message;
}

QString FormatException::toString() const
{
    return u"FormatException: "_s + message();
}

QString StateError::toString() const
{
    return u"Bad state: "_s + message();
}

QString FileIntegrityException::toString() const
{
    return u"FileIntegrityException: "_s + message();
}

QString TimeoutException::toString() const
{
    return u"TimeoutException: "_s + message();
}

QString TlsException::toString() const
{
    return u"TlsException: "_s + message();
}

QString SocketException::toString() const
{
    return u"SocketException: "_s + message();
}

QString UnimplementedError::toString() const
{
    return u"UnimplementedError: "_s + message();
}

QString errorText(const std::exception &error)
{
    // Virtual toString() keeps the prefix that what() lacks: a StateError holding "closed" gives
    // "Bad state: closed".
    if (const auto *own = dynamic_cast<const VarneskException *>(&error))
        return own->toString();
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    // Rethrowing a null pointer is undefined behaviour, so null gives an empty string.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return u"unknown error"_s;
    }
}

} // namespace varnesk
