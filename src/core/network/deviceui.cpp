/*
 * Derives how a device is shown from its address and its kind.
 */
#include "core/network/deviceui.h"

namespace varnesk::DeviceUiExt {

bool online(const Device &device)
{
    return device.ip && !device.ip->isEmpty();
}

QString icon(const Device &device)
{
    switch (device.deviceType) {
    case DeviceType::mobile:
        return QString(QChar(0xE163));
    case DeviceType::desktop:
        return QString(QChar(0xE1CD));
    case DeviceType::web:
        return QString(QChar(0xE0FE));
    case DeviceType::headless:
    case DeviceType::server:
        return QString(QChar(0xE153));
    }
    // A value outside the cases above still gets a glyph, the same as a desktop.
    return QString(QChar(0xE1CD));
}

} // namespace varnesk::DeviceUiExt
