#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace varnesk {

class IClipboard;
class IDocumentOpener;
class PlatformRegistry;

// A process-wide facility that the application sets up once, before the entry point runs.
struct PlatformFacility
{
    QString name;
    std::function<void(PlatformRegistry &)> setUp; // throws on failure
};

// The platform side of the facilities that the application reads (clipboard(),
// documentOpener()). Only registerPlatformFacilities hands one out, so whatever a facility
// puts here was put there by a registration, the application's or a test's.
class PlatformRegistry
{
public:
    void setClipboard(std::shared_ptr<IClipboard> clipboard);
    void setDocumentOpener(std::shared_ptr<IDocumentOpener> opener);

private:
    PlatformRegistry() = default;
    friend void registerPlatformFacilities(const std::vector<PlatformFacility> &facilities);
};

// A facility that cannot be set up (no D-Bus, no tray) must not cost the others: its failure
// is one line on standard output naming it, and the next one is still set up.
void registerPlatformFacilities(const std::vector<PlatformFacility> &facilities);

} // namespace varnesk
