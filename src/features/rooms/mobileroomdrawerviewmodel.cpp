#include "features/rooms/mobileroomdrawerviewmodel.h"

#include "features/i18n/translationsview.h"
#include "gen/texts.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString drawerRoomSubtitle(const Translations &texts, qint64 memberCount, bool ownerOnline)
{
    return texts::mobileShellDeviceCount(texts, QString::number(memberCount)) + u" · "_s
        + texts.text(ownerOnline ? TextKey::mobileShellOwnerOnline : TextKey::mobileShellOwnerOffline);
}

QString drawerErrorText(const Translations &texts, const QString &error)
{
    return texts.text(TextKey::mobileShellLoadingGroups) + u'\n' + error;
}

QString MobileRoomDrawerViewModel::subtitle(TranslationsView *texts, qint64 memberCount, bool ownerOnline) const
{
    // The view hands in its texts; none yet (no translations in the engine) shows nothing.
    return texts ? drawerRoomSubtitle(texts->translations(), memberCount, ownerOnline) : QString();
}

QString MobileRoomDrawerViewModel::errorText(TranslationsView *texts, const QString &error) const
{
    return texts ? drawerErrorText(texts->translations(), error) : QString();
}

} // namespace varnesk
