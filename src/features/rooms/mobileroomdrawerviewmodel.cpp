#include "features/rooms/mobileroomdrawerviewmodel.h"

#include "features/i18n/translationsview.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Translations &textsOf(const TranslationsView *view)
{
    return view ? view->translations() : LocaleSettings::instance().translations();
}

} // namespace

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
    return drawerRoomSubtitle(textsOf(texts), memberCount, ownerOnline);
}

QString MobileRoomDrawerViewModel::errorText(TranslationsView *texts, const QString &error) const
{
    return drawerErrorText(textsOf(texts), error);
}

} // namespace varnesk
