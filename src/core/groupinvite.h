#pragma once

#include <QString>

#include <optional>

namespace varnesk {

// A parsed room invitation: where the owner is and which identity it must prove.
struct GroupJoinInvite
{
    QString host; // never empty, no brackets
    qint64 port = 0; // 1 to 65535
    bool https = false;
    QString ownerPeerId; // never empty
    std::optional<QString> roomId; // never the empty text

    bool operator==(const GroupJoinInvite &) const = default;
    QString toString() const;

    // "http://host:port" or "https://...", the port left out when it is the scheme's default.
    // An IPv6 host is bracketed; a host that cannot stand in a URI throws FormatException.
    QString endpoint() const;
};

// Writes and reads the join URI kelmarin://join/v1?host=..&port=..&https=..&ownerPeerId=..[&roomId=..]
// by hand, so the encoding is fixed: query values are percent-encoded UTF-8 with a space as "+".
class GroupInvite
{
public:
    // Throws FormatException "Invite owner host is empty", "Invite owner port is invalid" or
    // "Invite owner identity is empty", checked in that order. An empty roomId is left out.
    static QString encodeJoinUri(const QString &host, bool https, const QString &ownerPeerId,
                                 qint64 port, const QString &roomId);

    // Absent for any text that is no valid invite; never throws. Of a repeated key the last
    // value counts.
    static std::optional<GroupJoinInvite> parseJoinUri(QStringView text);

    // Trimmed, and without one pair of enclosing brackets.
    static QString normalizeHost(QStringView host);
};

// Completes an owner endpoint typed by hand ("host", "host:port", "http://host", ...) with the
// port 53317 when it has none or the default port of its scheme. An empty text stays empty; a
// text that is no valid URI (such as an IPv6 address without brackets) throws FormatException.
QString normalizeEndpointInput(QStringView input);

} // namespace varnesk
