#pragma once

#include "desktop/update/updaterules.h"
#include "platform/appversion.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace varnesk {

// The manifest fetch and the version comparison; it keeps no state.
class UpdateChecker
{
public:
    struct Options
    {
        QString host;     // host or host:port of the update host
        QString platform; // the manifest's entry for this build
        AppVersion current;
        std::chrono::milliseconds openTimeout{5000};
        std::chrono::milliseconds headTimeout{5000};
    };

    // The newer release, or none when the manifest has none for the platform. Fails on any
    // error of the fetch or of the manifest, with the platform's own certificate checks.
    static QCoro::Task<std::optional<UpdateInfo>> checkForUpdate(Options options);
};

} // namespace varnesk
