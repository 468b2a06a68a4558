#include "app/platformfacilities.h"

#include "desktop/desktopdocumentopener.h"
#include "framework/errors.h"
#include "platform/appversion.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace varnesk {

std::vector<PlatformFacility> platformFacilities()
{
    return {
        {u"application package information"_s,
         [] { QCoreApplication::setApplicationVersion(productVersion()); }},
        {u"URL launcher"_s, [] { installDesktopDocumentOpener(); }},
    };
}

void registerPlatformFacilities(const std::vector<PlatformFacility> &facilities)
{
    for (const PlatformFacility &facility : facilities) {
        QString failure;
        try {
            facility.setUp();
        } catch (const std::exception &error) {
            failure = errorText(error);
        } catch (...) {
            failure = u"unknown error"_s;
        }
        if (failure.isNull())
            continue;
        const QByteArray line =
            (u"Failed to register "_s + facility.name + u": "_s + failure + u'\n').toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
}

} // namespace varnesk
