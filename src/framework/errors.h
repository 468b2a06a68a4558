#pragma once

#include <QString>
#include <QByteArray>

#include <exception>

namespace varnesk {

// Base of every error the system raises on purpose. what() is the message as UTF-8; toString()
// is the text form a screen shows, which some kinds prefix (a state error reads "Bad state: ...").
class VarneskException : public std::exception
{
public:
    explicit VarneskException(QString message);
    const char *what() const noexcept override;
    const QString &message() const { return m_message; }
    virtual QString toString() const;

private:
    QString m_message;
    QByteArray m_utf8;
};

// Malformed input: a wrong JSON type, bad bytes, a broken record.
class FormatException : public VarneskException
{
public:
    using VarneskException::VarneskException;
    QString toString() const override;
};

// A broken invariant, such as a peer that is not a member or a second answer to one request.
class StateError : public VarneskException
{
public:
    using VarneskException::VarneskException;
    QString toString() const override;
};

// A received file failed its size or hash check.
class FileIntegrityException : public VarneskException
{
public:
    using VarneskException::VarneskException;
    QString toString() const override;
};

class TimeoutException : public VarneskException
{
public:
    using VarneskException::VarneskException;
    QString toString() const override;
};

class TlsException : public VarneskException
{
public:
    using VarneskException::VarneskException;
    QString toString() const override;
};

class SocketException : public VarneskException
{
public:
    using VarneskException::VarneskException;
    QString toString() const override;
};

class UnimplementedError : public VarneskException
{
public:
    using VarneskException::VarneskException;
    QString toString() const override;
};

// The text form of any exception: ours through toString(), a foreign one through what().
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);

} // namespace varnesk
