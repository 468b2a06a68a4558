#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace varnesk {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Bounds on one request head; a peer that exceeds one gets 414 or 431 and the connection closes.
struct RequestHeadLimits
{
    qsizetype maxLineBytes = 8 * 1024;
    int maxHeaderCount = 100;
    qsizetype maxHeadBytes = 64 * 1024;
};

// A parsed request head. The target is kept raw: the path is never percent-decoded, so routes
// match exactly what the peer sent.
struct RequestHead
{
    QByteArray method;
    QByteArray target;
    QByteArray path;
    QByteArray rawQuery; // after the first "?", empty without one
    int minorVersion = 1; // HTTP/1.x
    HttpHeaders headers;

    // The first value of a header (names compare ignoring case), absent when missing.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Every value of a header, in order.
    QList<QByteArray> headerValues(QByteArrayView name) const;
    // True when a comma-separated header holds the token (ignoring case), e.g. Connection: close.
    bool headerHasToken(QByteArrayView name, QByteArrayView token) const;
};

struct HeadParseResult
{
    enum class Status { Incomplete, Complete, Invalid };

    Status status = Status::Incomplete;
    // Complete: the bytes the head took, its terminating blank line included.
    // Incomplete: where the next call may resume its search for the end of the head.
    qsizetype consumed = 0;
    // Invalid: the status to answer with (400, 414, 431, 505).
    int errorStatus = 0;
    RequestHead head;
};

// Parses the head at the start of bytes. Pure: call again with more bytes (and the previous
// result's consumed as resumeFrom) until it is Complete or Invalid. Lines end in CRLF or LF.
HeadParseResult parseRequestHead(QByteArrayView bytes, const RequestHeadLimits &limits,
                                 qsizetype resumeFrom = 0);

// How the request body is delimited.
struct BodyFraming
{
    enum class Kind { None, Length, Chunked };

    Kind kind = Kind::None;
    qint64 length = 0;
};

// The body framing of a head, or the status that refuses it: Content-Length together with
// Transfer-Encoding, or a length that is not one plain decimal number, gives 400; a transfer
// coding other than chunked gives 501.
std::variant<BodyFraming, int> bodyFraming(const RequestHead &head);

// Form decoding of a query string: pairs split at "&" and the first "=", "+" read as a space,
// then percent-decoding, then strict UTF-8. A pair whose bytes are not UTF-8 is left out: it
// cannot equal any text a handler compares it with.
QList<std::pair<QString, QString>> decodeQuery(QByteArrayView rawQuery);

// Percent-decoding; a "%" not followed by two hex digits stays as it is.
QByteArray percentDecode(QByteArrayView bytes, bool plusIsSpace);

// The value of a hexadecimal digit, or -1.
int hexDigitValue(char c);

// The standard reason phrase of a status, e.g. "Not Found".
QByteArray httpReasonPhrase(int status);

} // namespace varnesk
