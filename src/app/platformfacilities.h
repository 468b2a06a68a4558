#pragma once

#include "platform/platformregistry.h"

#include <vector>

namespace varnesk {

// The facilities of this platform, in their order of registration.
std::vector<PlatformFacility> platformFacilities();

} // namespace varnesk
