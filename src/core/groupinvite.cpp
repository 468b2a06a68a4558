/*
 * Writes and reads group invite links and completes typed owner addresses with a port. Both
 * readers rest on splitUri, a strict URI splitter that checks characters and escapes first and
 * throws FormatException on bad text. parseJoinUri turns that exception into an empty result,
 * while normalizeEndpointInput and the link writer let it reach their callers. Query values are
 * encoded and decoded by a matching pair of helpers, so what encodeJoinUri writes, parseInvite can
 * read back.
 */
#include "core/groupinvite.h"

#include "framework/errors.h"

#include <QHostAddress>
#include <QStringDecoder>

#include <map>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

constexpr qint64 defaultOwnerPort = 53317;
constexpr QStringView endpointPrefix = u"varnesk-endpoint://";

// ASCII only, unlike QChar::isLetter, which would let accented and non-Latin letters into a URI.
bool isAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Returns -1 for anything that is not a hexadecimal digit; callers use that as the validity test.
int hexValue(QChar c)
{
    if (isDigit(c))
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

bool isUnreserved(QChar c)
{
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isSubDelim(QChar c)
{
    return QStringView(u"!$&'()*+,;=").contains(c);
}

// The characters a URI may hold at all; percent escapes are checked separately.
bool isUriChar(QChar c)
{
    return isUnreserved(c) || isSubDelim(c) || QStringView(u":/?#[]@%").contains(c);
}

[[noreturn]] void invalidUri(QLatin1StringView what)
{
    throw FormatException(u"Invalid URI: "_s + what);
}

// The pieces of an absolute URI with an authority, as written (nothing decoded).
struct UriParts
{
    QString scheme;
    bool hasAuthority = false;
    std::optional<QString> userInfo;
    QString host; // an IP literal without its brackets
    bool ipLiteral = false;
    std::optional<int> port; // an empty port counts as none
    QString path;
    // An empty query differs from none, so a bare "?" survives when the URI is put together again.
    std::optional<QString> query;
    std::optional<QString> fragment;
};

// Zone ids such as %eth0 are refused up front because QHostAddress accepts them. The protocol test
// turns away IPv4 addresses, which setAddress takes too.
bool isIpv6Literal(const QString &text)
{
    QHostAddress address;
    return !text.contains(u'%') && address.setAddress(text)
        && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// Only reg-name characters: a host may not hold a delimiter that would change the URI's shape.
void checkRegName(QStringView host)
{
    for (QChar c : host) {
        if (!(isUnreserved(c) || isSubDelim(c) || c == u'%'))
            invalidUri("host"_L1);
    }
}

std::optional<int> parsePort(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    int value = 0;
    for (QChar c : digits) {
        if (!isDigit(c))
            invalidUri("port"_L1);
        value = value * 10 + (c.unicode() - u'0');
        // Checked at each digit, so the value never exceeds 655359 before the throw and a long run
        // of digits cannot overflow the int.
        if (value > 65535)
            invalidUri("port"_L1);
    }
    return value;
}

UriParts splitUri(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isUriChar(text[i]))
            invalidUri("character"_L1);
        // Two characters must follow the percent sign: "%4" at the end of the text fails because i
        // + 2 equals its size.
        if (text[i] == u'%'
            && (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0))
            invalidUri("percent escape"_L1);
    }
    UriParts parts;
    const qsizetype colon = text.indexOf(u':');
    // Tests the colon first, so an empty text never reaches text[0].
    if (colon <= 0 || !isAlpha(text[0]))
        invalidUri("scheme"_L1);
    for (QChar c : text.first(colon)) {
        if (!(isAlpha(c) || isDigit(c) || c == u'+' || c == u'-' || c == u'.'))
            invalidUri("scheme"_L1);
    }
    parts.scheme = text.first(colon).toString();
    QStringView rest = text.sliced(colon + 1);

    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        parts.fragment = rest.sliced(hash + 1).toString();
        rest = rest.first(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        parts.query = rest.sliced(question + 1).toString();
        rest = rest.first(question);
    }
    // isUriChar lets "#" and brackets through everywhere, so the places where they may not stand
    // are checked part by part. A second "#" ends up inside the fragment and is refused here.
    if ((parts.fragment && parts.fragment->contains(u'#'))
        || (parts.query && (parts.query->contains(u'[') || parts.query->contains(u']')))
        || (parts.fragment && (parts.fragment->contains(u'[') || parts.fragment->contains(u']'))))
        invalidUri("character"_L1);

    if (rest.startsWith(u"//")) {
        parts.hasAuthority = true;
        rest = rest.sliced(2);
        // The slash stays with the path, so a path after an authority is either empty or starts
        // with "/".
        const qsizetype slash = rest.indexOf(u'/');
        QStringView authority = slash >= 0 ? rest.first(slash) : rest;
        rest = slash >= 0 ? rest.sliced(slash) : QStringView();
        const qsizetype at = authority.indexOf(u'@');
        if (at >= 0) {
            const QStringView info = authority.first(at);
            if (info.contains(u'[') || info.contains(u']'))
                invalidUri("user info"_L1);
            parts.userInfo = info.toString();
            authority = authority.sliced(at + 1);
            if (authority.contains(u'@'))
                invalidUri("host"_L1);
        }
        QStringView portText;
        // Brackets keep the address's own colons apart from the port's. For [::1]:8080 the closing
        // bracket is at 4, the host is ::1 and the port text is 8080.
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0)
                invalidUri("host"_L1);
            parts.host = authority.sliced(1, close - 1).toString();
            parts.ipLiteral = true;
            if (!isIpv6Literal(parts.host))
                invalidUri("host"_L1);
            const QStringView after = authority.sliced(close + 1);
            if (!after.isEmpty() && !after.startsWith(u':'))
                invalidUri("host"_L1);
            portText = after.isEmpty() ? after : after.sliced(1);
        } else {
            // The first colon ends the host, so an IPv6 address without brackets fails: fe80::1
            // gives the host fe80 and the port text ":1", which parsePort refuses.
            const qsizetype portColon = authority.indexOf(u':');
            const QStringView host = portColon >= 0 ? authority.first(portColon) : authority;
            checkRegName(host);
            parts.host = host.toString();
            portText = portColon >= 0 ? authority.sliced(portColon + 1) : QStringView();
        }
        parts.port = parsePort(portText);
    }
    if (rest.contains(u'[') || rest.contains(u']'))
        invalidUri("path"_L1);
    parts.path = rest.toString();
    return parts;
}

// A host as it stands in a URI: an IPv6 address in brackets, anything else a lower-case name.
QString uriHost(const QString &host, bool ipLiteral)
{
    if (ipLiteral || host.contains(u':')) {
        if (!isIpv6Literal(host))
            invalidUri("host"_L1);
        return u'[' + host.toLower() + u']';
    }
    if (host.isEmpty())
        invalidUri("host"_L1);
    checkRegName(host);
    return host.toLower();
}

// Works on UTF-8 bytes, so one character may give several escapes: é is the bytes C3 A9 and
// becomes %C3%A9. A blank becomes "+", and a real plus becomes %2B, which keeps the two apart when
// decoded.
QString encodeQueryValue(const QString &value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char byte : value.toUtf8()) {
        const auto b = static_cast<unsigned char>(byte);
        const QChar c = QLatin1Char(char(b));
        if (b < 0x80 && isUnreserved(c)) {
            out += c;
        } else if (b == ' ') {
            out += u'+';
        } else {
            out += u'%';
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

// "+" is a blank, escapes are UTF-8 bytes; bad UTF-8 is no value.
std::optional<QString> decodeQueryValue(QStringView raw)
{
    // Bytes are gathered first and decoded together, since one character's UTF-8 bytes may be
    // spread over several escapes.
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == u'+') {
            bytes += ' ';
        } else if (c == u'%') {
            // splitUri has checked that two hex digits follow.
            bytes += char(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
            i += 2;
        } else {
            // splitUri lets only ASCII characters pass, so narrowing to one byte loses nothing.
            bytes += char(c.unicode());
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Decimal, or 0x and hexadecimal digits, with an optional sign and blanks around: 1 to 65535.
std::optional<qint64> parseInvitePort(QStringView raw)
{
    QStringView t = raw.trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t[0] == u'+' || t[0] == u'-')) {
        negative = t[0] == u'-';
        t = t.sliced(1);
    }
    int base = 10;
    // For 0x1F90 the value runs 1, 31, 505, 8080. A bare "0x" is too short for this branch, stays
    // decimal and fails at the x.
    if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
        base = 16;
        t = t.sliced(2);
    }
    if (t.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : t) {
        const int digit = hexValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        // The limit is tested after every digit, which also keeps long input from overflowing.
        value = value * base + digit;
        if (value > 65535)
            return std::nullopt;
    }
    if (negative || value < 1)
        return std::nullopt;
    return value;
}

// Returns nothing for a well-formed URI that is not a usable invite, and lets splitUri throw on a
// malformed one. Scheme and host match in any case, the path only exactly.
std::optional<GroupJoinInvite> parseInvite(QStringView text)
{
    const UriParts uri = splitUri(text.trimmed());
    if (uri.scheme.toLower() != u"kelmarin"_s || !uri.hasAuthority
        || uri.host.toLower() != u"join"_s || uri.path != u"/v1"_s)
        return std::nullopt;

    std::map<QString, QString> query;
    const QString rawQuery = uri.query.value_or(QString());
    // Split before decoding, so an escaped %26 inside a value does not start a new pair. A key
    // without "=" gets an empty value.
    for (QStringView pair : QStringView(rawQuery).split(u'&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf(u'=');
        const auto key = decodeQueryValue(eq >= 0 ? pair.first(eq) : pair);
        const auto value = decodeQueryValue(eq >= 0 ? pair.sliced(eq + 1) : QStringView());
        if (!key || !value)
            return std::nullopt;
        // When a key is repeated, the last value wins.
        query[*key] = *value;
    }
    const auto param = [&query](const QString &key) {
        const auto it = query.find(key);
        return it == query.end() ? std::optional<QString>() : std::optional<QString>(it->second);
    };

    GroupJoinInvite invite;
    invite.host = GroupInvite::normalizeHost(param(u"host"_s).value_or(QString()));
    if (invite.host.isEmpty())
        return std::nullopt;
    const auto port = parseInvitePort(param(u"port"_s).value_or(QString()));
    if (!port)
        return std::nullopt;
    invite.port = *port;
    const auto https = param(u"https"_s);
    // A missing parameter equals neither text, so it is refused along with values such as "true".
    if (https != u"0"_s && https != u"1"_s)
        return std::nullopt;
    invite.https = *https == u"1"_s;
    invite.ownerPeerId = param(u"ownerPeerId"_s).value_or(QString());
    if (invite.ownerPeerId.isEmpty())
        return std::nullopt;
    const QString roomId = param(u"roomId"_s).value_or(QString());
    // A missing and an empty room id read the same: the invite then names no room.
    if (!roomId.isEmpty())
        invite.roomId = roomId;
    return invite;
}

} // namespace

QString GroupJoinInvite::toString() const
{
    return u"GroupJoinInvite(host: "_s + host + u", port: "_s + QString::number(port)
        + u", https: "_s + (https ? u"true"_s : u"false"_s) + u", ownerPeerId: "_s + ownerPeerId
        + u", roomId: "_s + roomId.value_or(u"null"_s) + u')';
}

QString GroupJoinInvite::endpoint() const
{
    const qint64 defaultPort = https ? 443 : 80;
    QString text = (https ? u"https://"_s : u"http://"_s) + uriHost(host, false);
    if (port != defaultPort)
        text += u':' + QString::number(port);
    return text;
}

// Strips blanks and one pair of brackets, so "[::1]" and "::1" are stored alike. It does not check
// the host, and "[]" becomes empty, which callers must test for.
QString GroupInvite::normalizeHost(QStringView host)
{
    const QStringView trimmed = host.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(u'[') && trimmed.endsWith(u']'))
        return trimmed.sliced(1, trimmed.size() - 2).toString();
    return trimmed.toString();
}

// Refuses an empty host, an empty owner id or a port outside 1 to 65535 by throwing
// FormatException. An empty roomId is simply left out of the link. The host [::1] is written as
// host=%3A%3A1, without its brackets.
QString GroupInvite::encodeJoinUri(const QString &host, bool https, const QString &ownerPeerId,
                                   qint64 port, const QString &roomId)
{
    const QString normalized = normalizeHost(host);
    if (normalized.isEmpty())
        throw FormatException(u"Invite owner host is empty"_s);
    if (port < 1 || port > 65535)
        throw FormatException(u"Invite owner port is invalid"_s);
    if (ownerPeerId.isEmpty())
        throw FormatException(u"Invite owner identity is empty"_s);
    QString uri = u"kelmarin://join/v1?host="_s + encodeQueryValue(normalized) + u"&port="_s
        + QString::number(port) + u"&https="_s + (https ? u'1' : u'0') + u"&ownerPeerId="_s
        + encodeQueryValue(ownerPeerId);
    if (!roomId.isEmpty())
        uri += u"&roomId="_s + encodeQueryValue(roomId);
    return uri;
}

std::optional<GroupJoinInvite> GroupInvite::parseJoinUri(QStringView text)
{
    try {
        return parseInvite(text);
    } catch (const FormatException &) {
        return std::nullopt;
    }
}

QString normalizeEndpointInput(QStringView input)
{
    const QString trimmed = input.trimmed().toString();
    if (trimmed.isEmpty())
        return trimmed;
    // Without a scheme the typed text must stand where a URI's authority stands.
    const bool prefixed = !trimmed.contains(u"://"_s);
    const QString text = prefixed ? endpointPrefix.toString() + trimmed : trimmed;
    const UriParts uri = splitUri(text);
    if (uri.host.isEmpty())
        return trimmed;
    const QString scheme = uri.scheme.toLower();
    const bool defaultPort = (scheme == u"http"_s && uri.port == 80)
        || (scheme == u"https"_s && uri.port == 443);
    if (uri.port && !defaultPort)
        return trimmed;
    QString result = scheme + u"://"_s;
    if (uri.userInfo)
        result += *uri.userInfo + u'@';
    result += uriHost(uri.host, uri.ipLiteral) + u':' + QString::number(defaultOwnerPort) + uri.path;
    if (uri.query)
        result += u'?' + *uri.query;
    if (uri.fragment)
        result += u'#' + *uri.fragment;
    // The scheme was already lower-case, so the result starts with exactly the prefix that was
    // added, and cutting its length leaves just the address.
    return prefixed ? result.sliced(endpointPrefix.size()) : result;
}

} // namespace varnesk
