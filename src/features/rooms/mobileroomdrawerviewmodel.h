#pragma once

#include <QObject>
#include <QQmlEngine>

// The invokables take the texts view; its meta-type needs the full class.
Q_MOC_INCLUDE("features/i18n/translationsview.h")

namespace varnesk {

class Translations;
class TranslationsView;

// A room tile's second line: the member count with " devices" (no plural rule), " · ", and the
// owner's presence.
QString drawerRoomSubtitle(const Translations &texts, qint64 memberCount, bool ownerOnline);
// The failed list: the loading text, a line break and the error.
QString drawerErrorText(const Translations &texts, const QString &error);

// The texts of the narrow-screen room drawer that take values; its rooms come from the rail's
// model. The views pass I18n.translations, so a locale change re-evaluates them.
class MobileRoomDrawerViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    Q_INVOKABLE QString subtitle(varnesk::TranslationsView *texts, qint64 memberCount, bool ownerOnline) const;
    Q_INVOKABLE QString errorText(varnesk::TranslationsView *texts, const QString &error) const;
};

} // namespace varnesk
