/*
 * Turns an operation and a peer into the URL to call. One table holds the paths of both protocol
 * versions, v1Path and v2Path each pick a column of it, and target chooses between those two by
 * the device's version.
 */
#include "core/protocol/apiroute.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

struct RoutePaths
{
    QStringView v1;
    QStringView v2;
};

RoutePaths paths(ApiRoute route)
{
    switch (route) {
    case ApiRoute::info:
        return {u"/api/trelvo/v1/info", u"/api/trelvo/v2/info"};
    case ApiRoute::register_:
        return {u"/api/trelvo/v1/register", u"/api/trelvo/v2/register"};
    case ApiRoute::prepareUpload:
        return {u"/api/trelvo/v1/send-request", u"/api/trelvo/v2/prepare-upload"};
    case ApiRoute::upload:
        return {u"/api/trelvo/v1/send", u"/api/trelvo/v2/upload"};
    case ApiRoute::cancel:
        return {u"/api/trelvo/v1/cancel", u"/api/trelvo/v2/cancel"};
    }
    // The switch has no default, so a compiler that checks enum switches can report a route added
    // without paths. Control must never arrive here.
    Q_UNREACHABLE();
    return {};
}

} // namespace

QString v1Path(ApiRoute route)
{
    return paths(route).v1.toString();
}

QString v2Path(ApiRoute route)
{
    return paths(route).v2.toString();
}

QString target(ApiRoute route, const Device &device)
{
    // The match is exact: for prepareUpload, "1.0" gives the send-request path, while "2.0", "2.1"
    // or an empty version gives prepare-upload.
    const QString path = device.version == legacyProtocolVersion ? v1Path(route) : v2Path(route);
    return (device.https ? u"https://"_s : u"http://"_s) + device.ip.value_or(QString()) + u':'
        + QString::number(device.port) + path;
}

} // namespace varnesk
