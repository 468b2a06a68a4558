#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace varnesk {

// A process-wide facility that the application sets up once, before the entry point runs.
struct PlatformFacility
{
    QString name;
    std::function<void()> setUp; // throws on failure
};

// The facilities of this platform, in their order of registration.
std::vector<PlatformFacility> platformFacilities();

// A facility that cannot be set up (no D-Bus, no tray) must not cost the others: its failure
// is one line on standard output naming it, and the next one is still set up.
void registerPlatformFacilities(const std::vector<PlatformFacility> &facilities);

} // namespace varnesk
