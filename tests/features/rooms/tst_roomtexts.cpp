/*
 * Checks the texts that the room view models hand to their views, and the second line of the
 * drawer's tiles. The first test is a table of factories and expected texts, run through the
 * shared helper for view texts. The second puts a DrawerTileListModel over a plain item model that
 * carries the rail's roles, makes one change and compares both the resulting lines and the rows
 * reported as changed. No QML is loaded, and the models get their LocaleSettings passed in.
 */
#include "features/rooms/drawertilelistmodel.h"
#include "features/rooms/joinroomviewmodel.h"
#include "features/rooms/mobileroomdrawerviewmodel.h"
#include "features/rooms/roomdevicelistmodel.h"
#include "features/rooms/roominviteviewmodel.h"
#include "features/rooms/roomjoinrequestviewmodel.h"
#include "features/rooms/roomrailviewmodel.h"
#include "support/viewtexts.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

// Input for one row of the fake rail: the two values a subtitle is made of.
struct Tile
{
    qint64 memberCount = 0;
    bool ownerOnline = false;
};

// The rail's rows as far as the drawer's second line reads them.
void fill(QStandardItemModel &rows, const QList<Tile> &tiles)
{
    for (const Tile &tile : tiles) {
        // appendRow() below passes ownership of the item to the model, so nothing is deleted here.
        auto *item = new QStandardItem;
        item->setData(tile.memberCount, RoomRailListModel::MemberCountRole);
        item->setData(tile.ownerOnline, RoomRailListModel::OwnerOnlineRole);
        // Starts as false so that the "a message arrives" case is a real change. QStandardItem
        // emits nothing when the value it is given equals the old one.
        item->setData(false, RoomRailListModel::UnreadRole);
        rows.appendRow(item);
    }
}

// One line per row, in row order. A tile without a subtitle gives an empty string, so the list
// length still equals the row count.
QStringList subtitles(const QAbstractItemModel &tiles)
{
    QStringList lines;
    for (int row = 0; row < tiles.rowCount(); ++row)
        lines.append(tiles.index(row, 0).data(DrawerTileListModel::SubtitleRole).toString());
    return lines;
}

} // namespace

class TestRoomTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each view's texts read the keys its view showed, and follow a locale change once.
    void texts_data()
    {
        // The rows below fill these columns in order: a factory for the view model, texts named
        // with their locale keys, then texts spelled out in Chinese. An empty last map means the
        // view has none of the latter.
        addViewTextsColumns();
        QTest::newRow("join request")
            << MakeViewModel([](LocaleSettings &locale) -> std::unique_ptr<QObject> {
                   // The controller is null, since this row only reads texts and answers no
                   // request.
                   return std::make_unique<RoomJoinRequestViewModel>(RoomJoinRequestState{}, nullptr, locale);
               })
            << TextsByName{{u"title"_s, u"desktopShell.roomJoinApproval.title"_s},
                           {u"allow"_s, u"desktopShell.roomJoinApproval.allow"_s},
                           {u"decline"_s, u"desktopShell.roomJoinApproval.decline"_s}}
            << TextsByName();
        QTest::newRow("invite")
            << MakeViewModel([](LocaleSettings &locale) -> std::unique_ptr<QObject> {
                   // This model is built without a locale and gets it afterwards, unlike the join
                   // request above, which takes it in its constructor.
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
                   // The flow environment is default-constructed: the rail's labels depend on the
                   // locale alone.
                   auto rail = std::make_unique<RoomRailViewModel>();
                   rail->setEnvironment(RoomFlowEnvironment{}, locale);
                   return rail;
               })
            << TextsByName{{u"join"_s, u"desktopShell.joinSharedGroup"_s}, {u"settings"_s, u"general.settings"_s}}
            << TextsByName();
        QTest::newRow("device list")
            << MakeViewModel([](LocaleSettings &locale) -> std::unique_ptr<QObject> {
                   // The only view here with spelled-out texts, for the empty list and the two
                   // presence states.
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
        QTest::newRow("narrow drawer")
            << MakeViewModel([](LocaleSettings &locale) -> std::unique_ptr<QObject> {
                   // Its join label uses the same key as the rail's, while the other three keys
                   // belong to the mobile shell.
                   auto drawer = std::make_unique<MobileRoomDrawerViewModel>();
                   drawer->setLocale(locale);
                   return drawer;
               })
            << TextsByName{{u"title"_s, u"mobileShell.host"_s},
                           {u"settings"_s, u"mobileShell.settings"_s},
                           {u"loading"_s, u"mobileShell.loadingGroups"_s},
                           {u"join"_s, u"desktopShell.joinSharedGroup"_s}}
            << TextsByName();
    }

    void texts() { compareViewTexts(); }

    // A tile's second line changes with the member count, the owner's presence and the locale,
    // and with nothing else of its row.
    void drawerSubtitles_data()
    {
        // A row describes one change: either value is written under role in the second tile, or,
        // when chinese is true, the locale switches. changedRows and lines say what must follow.
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QList<int>>("changedRows");
        QTest::addColumn<QStringList>("lines");
        // The lines before the change, from tiles of 3 devices with the owner online and 1 device
        // with the owner offline. Each data change goes to row 1, so before[0] has to survive it.
        const QStringList before{u"3 devices · Owner online"_s, u"1 devices · Owner offline"_s};
        QTest::newRow("a device joins")
            << int(RoomRailListModel::MemberCountRole) << QVariant(qint64(2)) << false << QList<int>{1}
            << QStringList{before[0], u"2 devices · Owner offline"_s};
        QTest::newRow("the owner comes online")
            << int(RoomRailListModel::OwnerOnlineRole) << QVariant(true) << false << QList<int>{1}
            << QStringList{before[0], u"1 devices · Owner online"_s};
        // Unread is not part of the line, so no row may report a changed subtitle.
        QTest::newRow("a message arrives")
            << int(RoomRailListModel::UnreadRole) << QVariant(true) << false << QList<int>() << before;
        // Role and value go unused here, because the locale branch is taken. Both rows must be
        // reported, since every line is worded anew.
        QTest::newRow("the locale changes")
            << -1 << QVariant() << true << QList<int>{0, 1}
            << QStringList{u"3 台设备 · 主机在线"_s, u"1 台设备 · 主机离线"_s};
    }

    void drawerSubtitles()
    {
        QFETCH(int, role);
        QFETCH(QVariant, value);
        QFETCH(bool, chinese);
        QFETCH(QList<int>, changedRows);
        QFETCH(QStringList, lines);
        LocaleSettings locale;
        QStandardItemModel rows;
        DrawerTileListModel tiles;
        // Watches the model for the whole test and fails it if its signals and indexes contradict
        // each other. Being declared after tiles, it is destroyed first.
        QAbstractItemModelTester tester(&tiles, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The source is attached while still empty, so the rows added next reach the tiles as
        // insertions.
        tiles.setSourceModel(&rows);
        fill(rows, {{3, true}, {1, false}});
        // Two empty strings and not an empty list: the tiles exist, but they have no wording
        // without a locale.
        QCOMPARE(subtitles(tiles), (QStringList{QString(), QString()}));
        tiles.setLocale(locale);
        QCOMPARE(subtitles(tiles), (QStringList{u"3 devices · Owner online"_s, u"1 devices · Owner offline"_s}));
        // The name QML delegates read the subtitle by.
        QCOMPARE(tiles.roleNames().value(DrawerTileListModel::SubtitleRole), "subtitle"_ba);

        // Connected only after the setup, so the signals from filling the rows and setting the
        // first locale are not counted. A range is expanded into rows, so 0 to 1 gives {0, 1}, and
        // a row reported twice appears twice and fails the comparison. A signal that does not name
        // SubtitleRole is ignored.
        QList<int> changed;
        connect(&tiles, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    if (roles.contains(DrawerTileListModel::SubtitleRole))
                        for (int row = from.row(); row <= to.row(); ++row)
                            changed.append(row);
                });
        // The locale change is asynchronous and is waited for, while setData() emits its signals
        // before it returns, so both paths are finished when the results are compared.
        if (chinese)
            awaitResult(locale.setLocale(AppLocale::zhCn));
        else
            rows.item(1)->setData(value, role);
        QCOMPARE(changed, changedRows);
        QCOMPARE(subtitles(tiles), lines);
    }
};

QTEST_MAIN(TestRoomTexts)
#include "tst_roomtexts.moc"
