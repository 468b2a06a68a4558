/*
 * Builds the list of named set-up steps; building it runs none of them. The version step ignores
 * the registry because it writes straight to QCoreApplication.
 */
#include "app/platformfacilities.h"

#include "desktop/desktopdocumentopener.h"
#include "platform/appversion.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace varnesk {

std::vector<PlatformFacility> platformFacilities()
{
    return {
        {u"application package information"_s,
         [](PlatformRegistry &) { QCoreApplication::setApplicationVersion(productVersion()); }},
        {u"URL launcher"_s, [](PlatformRegistry &registry) { installDesktopDocumentOpener(registry); }},
    };
}

} // namespace varnesk
