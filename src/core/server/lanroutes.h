#pragma once

#include "framework/http/router.h"
#include "models/device.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace varnesk {

class ReceiveController;

// What the LAN routes of one server start need. The getters are asked per request, so the
// fingerprint and the controller are those current when the request arrives.
struct LanRouteContext
{
    QString alias;
    std::optional<QString> deviceModel;
    std::optional<DeviceType> deviceType;
    // The configured flag and port, the fallbacks for an offering sender.
    bool https = false;
    qint64 port = 0;
    std::function<QString()> fingerprint;
    std::function<std::shared_ptr<ReceiveController>()> receiveController;
};

// Adds info, register, prepare-upload, upload and cancel, each on its v1 then its v2 path.
void installLanRoutes(SimpleServerRouteBuilder &routes, LanRouteContext context);

} // namespace varnesk
