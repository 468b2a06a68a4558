#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace varnesk {

// Query parameters in the order they are to be sent.
using QueryParameters = QList<QPair<QString, QString>>;

// Paths and URLs of an owner's room API as the member side calls it. Ids are percent-encoded
// as path segments; callers check ids from peers (requireUuidForm) before they build a path.
struct GroupApiRoute
{
    static QString root();
    static QString capabilities();
    static QString rooms();
    static QString defaultRoom();
    // The room events channel.
    static QString events();

    static QString join(const QString &roomId);
    static QString messages(const QString &roomId);
    static QString leave(const QString &roomId);
    static QString members(const QString &roomId);
    static QString memberProfile(const QString &roomId);
    // The events catch-up of one room.
    static QString events(const QString &roomId);
    static QString prepareAttachments(const QString &roomId);
    static QString uploadAttachment(const QString &roomId);
    static QString attachment(const QString &roomId, const QString &attachmentId);

    // scheme://host:port/path?query, the query left out when absent or empty; an IPv6 host is
    // put in brackets and every query key and value is percent-encoded.
    static QString url(bool https, const QString &host, const QString &path, qint64 port,
                       const std::optional<QueryParameters> &queryParameters = std::nullopt);
};

} // namespace varnesk
