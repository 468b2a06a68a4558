#pragma once

#include "models/device.h"

#include <QString>

namespace varnesk::DeviceUiExt {

// A device with a non-empty address counts as online.
bool online(const Device &device);
// The outline-font glyph for the device's kind.
QString icon(const Device &device);

} // namespace varnesk::DeviceUiExt
