#pragma once

#include "features/rooms/drawertilelistmodel.h"
#include "features/rooms/roomrailviewmodel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

namespace varnesk {

class LocaleSettings;
class Translations;


// The narrow drawer's texts that take no values.
struct MobileRoomDrawerTexts
{
    Q_GADGET
    QML_VALUE_TYPE(mobileRoomDrawerTexts)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString settings MEMBER settings CONSTANT)
    Q_PROPERTY(QString loading MEMBER loading CONSTANT)
    Q_PROPERTY(QString join MEMBER join CONSTANT)

public:
    QString title;
    QString settings;
    QString loading;
    QString join;

    static MobileRoomDrawerTexts from(const Translations &texts);
};

// The texts of the narrow-screen room drawer. Its rooms are the rail's (the view hands its rail
// model in); the tiles are those rooms with each one's second line.
class MobileRoomDrawerViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(varnesk::MobileRoomDrawerTexts texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(varnesk::RoomRailViewModel *rail READ rail WRITE setRail NOTIFY railChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(varnesk::DrawerTileListModel *tiles READ tiles CONSTANT)

public:
    explicit MobileRoomDrawerViewModel(QObject *parent = nullptr);
    // Tests give a locale; by default the engine's scope.
    void setLocale(LocaleSettings &locale);
    void classBegin() override {}
    void componentComplete() override;

    MobileRoomDrawerTexts texts() const { return m_texts; }
    RoomRailViewModel *rail() const { return m_rail; }
    void setRail(RoomRailViewModel *rail);
    // Empty while the rooms have not failed.
    QString errorText() const;
    DrawerTileListModel *tiles() { return &m_tiles; }

Q_SIGNALS:
    void textsChanged();
    void railChanged();
    void errorTextChanged();

private:
    LocaleSettings *m_locale = nullptr;
    MobileRoomDrawerTexts m_texts;
    QPointer<RoomRailViewModel> m_rail;
    DrawerTileListModel m_tiles;
};

} // namespace varnesk
