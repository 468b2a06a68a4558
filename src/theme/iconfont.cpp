/*
 * Loads the icon font from the executable's resources once and lists the code points it must
 * contain. A failed load is logged and leaves an empty family.
 */
#include "theme/iconfont.h"

#include "framework/logger.h"

#include <QFontDatabase>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("AppTheme");
}

// Kept by hand: a constant added to icons has to be added here too, or the check won't cover it.
QList<char16_t> usedIconCodePoints()
{
    using namespace icons;
    return {paste,         cut,          copy,          selectAll, upload,   file, joinGroup,
            nearbyDevices, deviceMobile, deviceDesktop, deviceWeb, deviceServer, plus,
            settings,      loadError,    trash,         search,    refresh,  member, ownerBadge,
            emptyMembers,  room,         scanQr,        deviceList, invite,   leave, clearHistory};
}

const IconFontInfo &iconFont()
{
    // The static runs this once, so a failure is also kept and warned about only once.
    static const IconFontInfo info = [] {
        IconFontInfo result;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(iconFontResource));
        // A negative id means the font was not loaded.
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            log.warning(u"The icon font is not in this build: icons are missing"_s);
            return result;
        }
        result.family = families.constFirst();
        result.loaded = true;
        return result;
    }();
    return info;
}

} // namespace varnesk
