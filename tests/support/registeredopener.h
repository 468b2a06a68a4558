#pragma once

#include "platform/documentopener.h"
#include "platform/platformregistry.h"

#include <memory>

namespace varnesk::test {

// Registers opener (nullptr: none) as the URL launcher facility, the route the application's
// own opener takes.
inline void registerDocumentOpener(std::shared_ptr<IDocumentOpener> opener)
{
    registerPlatformFacilities(
        {{QStringLiteral("URL launcher"), [opener](PlatformRegistry &registry) { registry.setDocumentOpener(opener); }}});
}

} // namespace varnesk::test
