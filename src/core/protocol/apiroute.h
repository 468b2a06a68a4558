#pragma once

#include "models/device.h"

#include <QString>

namespace varnesk {

// The protocol's operations. Each has a version 1 and a version 2 path leading to the same
// handler; a peer that speaks exactly "1.0" is addressed on the version 1 paths.
enum class ApiRoute { info, register_, prepareUpload, upload, cancel };

// The version this device speaks, and the one a peer that gives none is taken to speak.
inline constexpr QStringView protocolVersion = u"2.1";
inline constexpr QStringView legacyProtocolVersion = u"1.0";

QString v1Path(ApiRoute route);
QString v2Path(ApiRoute route);

// The URL of route on the device's server: its scheme, ip, port and the path for its version.
QString target(ApiRoute route, const Device &device);

} // namespace varnesk
