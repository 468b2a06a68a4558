#pragma once

#include <QString>

namespace varnesk {

// The application's version and build number, as the product version "0.1.21+22" gives them.
struct AppVersion
{
    QString version;
    QString buildNumber;

    bool operator==(const AppVersion &) const = default;
};

// Splits at the first "+": "0.1.21+22" -> ("0.1.21", "22"); without a "+" the build number is
// empty.
AppVersion splitProductVersion(const QString &productVersion);

// The product version of this build, one value with the Windows host's version block.
QString productVersion();

// The running application's version, from the application's version text.
AppVersion currentAppVersion();

} // namespace varnesk
