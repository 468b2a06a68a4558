#include "features/rooms/joinroomviewmodel.h"
#include "features/rooms/roomdevicelistmodel.h"
#include "features/rooms/roominviteviewmodel.h"
#include "features/rooms/roomjoinrequestviewmodel.h"
#include "features/rooms/roomrailviewmodel.h"
#include "support/viewtexts.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

class TestRoomTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each view's texts read the keys its view showed, and follow a locale change once.
    void texts_data()
    {
        QTest::addColumn<MakeViewModel>("make");
        QTest::addColumn<TextsByName>("keys");
        QTest::addColumn<TextsByName>("fixed");
        QTest::newRow("join request")
            << MakeViewModel([](LocaleSettings &locale) -> std::unique_ptr<QObject> {
                   return std::make_unique<RoomJoinRequestViewModel>(RoomJoinRequestState{}, nullptr, locale);
               })
            << TextsByName{{u"title"_s, u"desktopShell.roomJoinApproval.title"_s},
                           {u"allow"_s, u"desktopShell.roomJoinApproval.allow"_s},
                           {u"decline"_s, u"desktopShell.roomJoinApproval.decline"_s}}
            << TextsByName();
        QTest::newRow("invite")
            << MakeViewModel([](LocaleSettings &locale) -> std::unique_ptr<QObject> {
                   auto invite = std::make_unique<RoomInviteViewModel>();
                   invite->setLocale(locale);
                   return invite;
               })
            << TextsByName{{u"title"_s, u"desktopShell.roomInvite.title"_s},
                           {u"qrLabel"_s, u"desktopShell.roomInvite.qrLabel"_s},
                           {u"done"_s, u"desktopShell.roomInvite.done"_s}}
            << TextsByName();
        QTest::newRow("rail")
            << MakeViewModel([](LocaleSettings &locale) -> std::unique_ptr<QObject> {
                   auto rail = std::make_unique<RoomRailViewModel>();
                   rail->setEnvironment(RoomFlowEnvironment{}, locale);
                   return rail;
               })
            << TextsByName{{u"join"_s, u"desktopShell.joinSharedGroup"_s}, {u"settings"_s, u"general.settings"_s}}
            << TextsByName();
        QTest::newRow("device list")
            << MakeViewModel([](LocaleSettings &locale) -> std::unique_ptr<QObject> {
                   auto members = std::make_unique<RoomDeviceListModel>();
                   members->setEnvironment(RoomFlowEnvironment{}, locale);
                   return members;
               })
            << TextsByName{{u"title"_s, u"chat.deviceList"_s},
                           {u"refresh"_s, u"chat.refresh"_s},
                           {u"remove"_s, u"desktopShell.roomMembers.remove"_s}}
            << TextsByName{{u"noOthers"_s, u"暂无其它设备"_s}, {u"online"_s, u"在线"_s}, {u"offline"_s, u"离线"_s}};
        QTest::newRow("join dialog")
            << MakeViewModel([](LocaleSettings &locale) -> std::unique_ptr<QObject> {
                   return std::make_unique<JoinRoomViewModel>(JoinRoomEnvironment{}, locale);
               })
            << TextsByName{{u"title"_s, u"desktopShell.joinDeviceTitle"_s},
                           {u"scanToJoin"_s, u"desktopShell.roomJoin.scanToJoin"_s},
                           {u"orEnterManually"_s, u"desktopShell.roomJoin.orEnterManually"_s},
                           {u"deviceIp"_s, u"desktopShell.deviceIp"_s},
                           {u"pickRoom"_s, u"desktopShell.roomJoin.pickRoom"_s},
                           {u"waitingForApproval"_s, u"desktopShell.roomJoin.waitingForApproval"_s},
                           {u"join"_s, u"desktopShell.join"_s},
                           {u"cancel"_s, u"desktopShell.cancel"_s}}
            << TextsByName();
    }

    void texts()
    {
        QFETCH(MakeViewModel, make);
        QFETCH(TextsByName, keys);
        QFETCH(TextsByName, fixed);
        compareViewTexts(make, keys, fixed);
    }
};

QTEST_MAIN(TestRoomTexts)
#include "tst_roomtexts.moc"
