/*
 * Builds the paths and full URLs of the room API from one shared prefix. Paths below a single room
 * go through one helper that encodes the id, so an id containing a slash stays one segment. url()
 * then puts scheme, host, port and query around such a path; it inserts the path as it stands, so
 * the encoding has to be done before.
 */
#include "core/group/groupapiroute.h"

#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

QString segment(const QString &text)
{
    // The encoded form is plain ASCII, so fromLatin1 loses nothing: "a/b" becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString roomPath(const QString &roomId, QStringView ending)
{
    return GroupApiRoute::root() + u"/rooms/"_s + segment(roomId) + ending;
}

} // namespace

QString GroupApiRoute::root() { return u"/api/kelmarin/v1"_s; }
QString GroupApiRoute::capabilities() { return root() + u"/capabilities"_s; }
QString GroupApiRoute::rooms() { return root() + u"/rooms"_s; }
QString GroupApiRoute::defaultRoom() { return root() + u"/default-room"_s; }
QString GroupApiRoute::events() { return root() + u"/events"_s; }

QString GroupApiRoute::join(const QString &roomId) { return roomPath(roomId, u"/join"); }
QString GroupApiRoute::messages(const QString &roomId) { return roomPath(roomId, u"/messages"); }
QString GroupApiRoute::leave(const QString &roomId) { return roomPath(roomId, u"/leave"); }
QString GroupApiRoute::members(const QString &roomId) { return roomPath(roomId, u"/members"); }
QString GroupApiRoute::memberProfile(const QString &roomId) { return roomPath(roomId, u"/members/profile"); }
QString GroupApiRoute::events(const QString &roomId) { return roomPath(roomId, u"/events"); }
QString GroupApiRoute::prepareAttachments(const QString &roomId) { return roomPath(roomId, u"/attachments/prepare"); }
QString GroupApiRoute::uploadAttachment(const QString &roomId) { return roomPath(roomId, u"/attachments/upload"); }

QString GroupApiRoute::attachment(const QString &roomId, const QString &attachmentId)
{
    return roomPath(roomId, u"/attachments/") + segment(attachmentId);
}

QString GroupApiRoute::url(bool https, const QString &host, const QString &path, qint64 port,
                           const std::optional<QueryParameters> &queryParameters)
{
    // Without brackets the colons of an IPv6 address would run into the port: fe80::1 becomes
    // [fe80::1], and a host that has its bracket already is left alone.
    const QString hostForm = host.contains(u':') && !host.startsWith(u'[') ? u'[' + host + u']' : host;
    QString text = (https ? u"https://"_s : u"http://"_s) + hostForm + u':' + QString::number(port) + path;
    if (queryParameters && !queryParameters->isEmpty()) {
        // Encoded here: QUrlQuery leaves "+", "&" inside values and "%" as they stand.
        QUrlQuery query;
        for (const auto &[key, value] : *queryParameters)
            query.addQueryItem(segment(key), segment(value));
        // The items carry their escapes already and FullyEncoded keeps them, so a value "a+b"
        // leaves as "a%2Bb".
        text += u'?' + query.toString(QUrl::FullyEncoded);
    }
    return text;
}

} // namespace varnesk
