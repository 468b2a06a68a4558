#pragma once

#include <QString>

namespace varnesk {

// The operating system's name: the device name that seeds the first alias and the model the
// platform reports. One value per build.
QString operatingSystemName();

} // namespace varnesk
