/*
 * Turns the raw bytes of a request head into a RequestHead and works out from its headers how the
 * body is delimited. parseRequestHead makes two passes: the first finds the blank line that ends
 * the head and enforces the size limits, the second splits the complete head into request line and
 * headers. Syntax errors are reported as HTTP status numbers, not exceptions. No state is kept
 * between calls: for a partial head the caller passes the same bytes plus the new ones, with the
 * earlier consumed as resumeFrom.
 */
#include "framework/http/requestparser.h"

#include "framework/text.h"

namespace varnesk {

namespace {

bool isTokenChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9')
        return true;
    // Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 'a' (0x61). The
    // neighbours '@' and '[' land just outside the range, on '`' and '{'.
    if ((u | 0x20) >= 'a' && (u | 0x20) <= 'z')
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Field values may hold tabs and bytes from 0x80 up, never other control characters.
bool isFieldValue(QByteArrayView text)
{
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

// Visible ASCII only, 0x21 to 0x7e; other bytes must arrive percent-encoded.
bool isTargetChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
}

// Strips spaces and tabs only. Text made of nothing else gives an empty view, because the second
// loop stops at begin.
QByteArrayView trimOws(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(begin, end - begin);
}

HeadParseResult invalid(int status)
{
    HeadParseResult result;
    result.status = HeadParseResult::Status::Invalid;
    result.errorStatus = status;
    return result;
}

// The line without its terminator; a CR is allowed only right before the LF.
QByteArrayView lineAt(QByteArrayView bytes, qsizetype begin, qsizetype newline)
{
    qsizetype end = newline;
    if (end > begin && bytes[end - 1] == '\r')
        --end;
    return bytes.sliced(begin, end - begin);
}

// Returns the error status, or nothing on success. head is filled only after every check has
// passed.
std::optional<int> parseRequestLine(QByteArrayView line, RequestHead &head)
{
    const qsizetype firstSpace = line.indexOf(' ');
    if (firstSpace <= 0)
        return 400;
    const qsizetype secondSpace = line.indexOf(' ', firstSpace + 1);
    // Exactly two spaces are allowed, so "GET  / HTTP/1.1" with a doubled space is a 400.
    if (secondSpace < 0 || line.indexOf(' ', secondSpace + 1) >= 0)
        return 400;
    const QByteArrayView method = line.first(firstSpace);
    const QByteArrayView target = line.sliced(firstSpace + 1, secondSpace - firstSpace - 1);
    const QByteArrayView version = line.sliced(secondSpace + 1);
    // The target must start with '/', which also turns away "*" and absolute URLs.
    if (!isToken(method) || target.isEmpty() || target[0] != '/')
        return 400;
    for (char c : target) {
        if (!isTargetChar(c))
            return 400;
    }
    // The form is fixed at eight characters, as in "HTTP/1.1", with the major digit at index 5 and
    // the minor at 7. A well-formed version with another major, such as "HTTP/2.0", gets 505
    // instead of 400.
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.'
        || version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9')
        return 400;
    if (version[5] != '1')
        return 505;
    head.method = method.toByteArray();
    head.target = target.toByteArray();
    head.minorVersion = version[7] - '0';
    // Only the first '?' separates: "/a?b=1?c" gives the path "/a" and the query "b=1?c".
    const qsizetype question = target.indexOf('?');
    if (question < 0) {
        head.path = head.target;
    } else {
        head.path = target.first(question).toByteArray();
        head.rawQuery = target.sliced(question + 1).toByteArray();
    }
    return std::nullopt;
}

// Keeps empty parts, so n separators give n + 1 parts and an empty text gives one. The views point
// into text and must not outlive it.
QList<QByteArrayView> splitView(QByteArrayView text, char separator)
{
    QList<QByteArrayView> parts;
    qsizetype begin = 0;
    while (true) {
        const qsizetype at = text.indexOf(separator, begin);
        if (at < 0) {
            parts.append(text.sliced(begin));
            return parts;
        }
        parts.append(text.sliced(begin, at - begin));
        begin = at + 1;
    }
}

// Merges repeated headers into one list in their order, lower-cased and without empty parts:
// "Close, ,Upgrade" gives "close" and "upgrade".
QList<QByteArray> commaTokens(const QList<QByteArray> &values)
{
    QList<QByteArray> tokens;
    for (const QByteArray &value : values) {
        for (QByteArrayView part : splitView(value, ',')) {
            const QByteArrayView token = trimOws(part);
            if (!token.isEmpty())
                tokens.append(token.toByteArray().toLower());
        }
    }
    return tokens;
}

} // namespace

std::optional<QByteArray> RequestHead::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QList<QByteArray> RequestHead::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

// commaTokens lower-cases the header's side, so the wanted token is lowered too; the comparison
// ignores case.
bool RequestHead::headerHasToken(QByteArrayView name, QByteArrayView token) const
{
    const QByteArray wanted = token.toByteArray().toLower();
    return commaTokens(headerValues(name)).contains(wanted);
}

// bytes must begin at the same place on each call, since resumeFrom and consumed are offsets into
// it. On a complete head, consumed is the offset just past the blank line, with skipped leading
// blank lines counted in.
HeadParseResult parseRequestHead(QByteArrayView bytes, const RequestHeadLimits &limits,
                                 qsizetype resumeFrom)
{
    const qsizetype size = bytes.size();
    // Blank lines before the request line are skipped, as a robust server does.
    qsizetype start = 0;
    while (start < size) {
        if (bytes[start] == '\n')
            ++start;
        else if (bytes[start] == '\r' && start + 1 < size && bytes[start + 1] == '\n')
            start += 2;
        else
            break;
    }
    // Skipped blank lines count towards the head's size, so a peer cannot send them without end.
    if (start >= limits.maxHeadBytes)
        return invalid(431);

    // Find the blank line that ends the head, one line at a time from where the last call stopped.
    qsizetype lineBegin = qMax(start, resumeFrom);
    qsizetype end = -1;
    while (true) {
        const qsizetype newline = bytes.indexOf('\n', lineBegin);
        if (newline < 0) {
            // The first line is the request line, and its excess length is reported as 414; header
            // lines get 431.
            const bool requestLine = lineBegin == start;
            if (size - lineBegin > limits.maxLineBytes)
                return invalid(requestLine ? 414 : 431);
            if (size > limits.maxHeadBytes)
                return invalid(431);
            HeadParseResult result;
            // The start of the unfinished line, not the end of the data: the next call must see
            // that line whole to measure it and find its end.
            result.consumed = lineBegin;
            return result;
        }
        if (newline - lineBegin > limits.maxLineBytes)
            return invalid(lineBegin == start ? 414 : 431);
        // Also checked for lines that are complete, because a whole oversized head may arrive in
        // one read.
        if (newline + 1 > limits.maxHeadBytes)
            return invalid(431);
        if (lineBegin > start && lineAt(bytes, lineBegin, newline).isEmpty()) {
            end = newline + 1;
            break;
        }
        lineBegin = newline + 1;
    }

    HeadParseResult result;
    RequestHead &head = result.head;
    qsizetype pos = start;
    bool first = true;
    while (true) {
        // Always finds a newline, as the first pass has already located the blank line that ends
        // this loop.
        const qsizetype newline = bytes.indexOf('\n', pos);
        const QByteArrayView line = lineAt(bytes, pos, newline);
        pos = newline + 1;
        // lineAt removed the one CR allowed before the LF, so any CR left is stray. Accepting it
        // could make another parser see different line ends.
        if (line.contains('\r'))
            return invalid(400);
        if (first) {
            if (auto status = parseRequestLine(line, head))
                return invalid(*status);
            first = false;
            continue;
        }
        if (line.isEmpty())
            break;
        // Checked before the append, so exactly maxHeaderCount headers are accepted.
        if (head.headers.size() >= limits.maxHeaderCount)
            return invalid(431);
        const qsizetype colon = line.indexOf(':');
        // Covers both a line without a colon and an empty name.
        if (colon <= 0)
            return invalid(400);
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = trimOws(line.sliced(colon + 1));
        // A space is no token character, so this also refuses "Host : x" and continuation lines
        // that start with a blank.
        if (!isToken(name) || !isFieldValue(value))
            return invalid(400);
        head.headers.append({name.toByteArray(), value.toByteArray()});
    }
    result.status = HeadParseResult::Status::Complete;
    result.consumed = end;
    return result;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A status without an entry gets a generic word; clients go by the number.
QByteArray httpReasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

// Returns the framing, or the status to refuse the request with. Wrong framing would make the rest
// of a body read as the next request, so ambiguous headers are refused, not guessed at.
std::variant<BodyFraming, int> bodyFraming(const RequestHead &head)
{
    const QList<QByteArray> codings = head.headerValues("transfer-encoding");
    const QList<QByteArray> lengths = head.headerValues("content-length");
    if (!codings.isEmpty()) {
        if (!lengths.isEmpty())
            return 400;
        const QList<QByteArray> tokens = commaTokens(codings);
        // Without "chunked" as the last coding the end of the body cannot be found, so "gzip"
        // alone is a 400.
        if (tokens.isEmpty() || tokens.last() != "chunked")
            return 400;
        // "gzip, chunked" has a clear end, but the inner coding is not supported.
        if (tokens.size() != 1)
            return 501;
        return BodyFraming{BodyFraming::Kind::Chunked, 0};
    }
    if (lengths.isEmpty())
        return BodyFraming{};
    const QByteArray &text = lengths.first();
    // Eighteen digits always fit a qint64, whose maximum has nineteen, so the conversion below
    // cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return 400;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 400;
    }
    // Repeated lengths must match as text: "5" twice is accepted, "5" and "05" are not.
    for (const QByteArray &other : lengths) {
        if (other != text)
            return 400;
    }
    const qint64 length = text.toLongLong();
    // A length of zero is treated just like a request without a body.
    if (length == 0)
        return BodyFraming{};
    return BodyFraming{BodyFraming::Kind::Length, length};
}

// Never fails: a '%' without two hex digits after it is kept as it stands, so "100%" stays "100%".
QByteArray percentDecode(QByteArrayView bytes, bool plusIsSpace)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '+' && plusIsSpace) {
            out.append(' ');
        } else if (c == '%' && i + 2 < bytes.size() && hexDigitValue(bytes[i + 1]) >= 0
                   && hexDigitValue(bytes[i + 2]) >= 0) {
            // Each escape is decoded once and not looked at again: with plusIsSpace, "a+b%2Bc"
            // becomes "a b+c".
            out.append(char(hexDigitValue(bytes[i + 1]) * 16 + hexDigitValue(bytes[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

// Splits before decoding, so an encoded "%26" or "%3D" stays part of its name or value. Order and
// duplicates are kept.
QList<std::pair<QString, QString>> decodeQuery(QByteArrayView rawQuery)
{
    QList<std::pair<QString, QString>> items;
    if (rawQuery.isEmpty())
        return items;
    for (QByteArrayView pair : splitView(rawQuery, '&')) {
        if (pair.isEmpty())
            continue;
        // Only the first '=' separates: "k=a=b" has the value "a=b", and "k" alone has an empty
        // one.
        const qsizetype equals = pair.indexOf('=');
        const QByteArrayView rawName = equals < 0 ? pair : pair.first(equals);
        const QByteArrayView rawValue = equals < 0 ? QByteArrayView() : pair.sliced(equals + 1);
        auto name = decodeUtf8Strict(percentDecode(rawName, true));
        auto value = decodeUtf8Strict(percentDecode(rawValue, true));
        // A pair whose name or value is not valid UTF-8 is left out, and the rest of the query
        // still counts.
        if (name && value)
            items.append({*name, *value});
    }
    return items;
}

} // namespace varnesk
