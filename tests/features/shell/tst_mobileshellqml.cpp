#include "features/shell/mobileshellviewmodel.h"
#include "providers/roomproviders.h"
#include "tools/shell_harness/shellharness.h"

#include <QtQuickTest/quicktest.h>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

Q_DECLARE_METATYPE(varnesk::test::HarnessRoomsMode)

namespace {

HarnessOptions options(QSize size, QList<HarnessRoom> rooms = demoRooms(),
                       HarnessRoomsMode mode = HarnessRoomsMode::store)
{
    HarnessOptions o;
    o.size = size;
    o.rooms = std::move(rooms);
    o.mode = mode;
    return o;
}

QQuickItem *within(QQuickItem *top, const QString &name)
{
    return test::findItem(top, name);
}

bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

MobileShellViewModel *vm(ShellHarness &h)
{
    return qobject_cast<MobileShellViewModel *>(h.viewModel());
}

QObject *slideIn(ShellHarness &h)
{
    return h.shell()->property("drawer").value<QObject *>();
}

QQuickItem *fixedDrawer(ShellHarness &h)
{
    return h.item(u"fixedRoomDrawer"_s);
}

QQuickItem *slideInDrawer(ShellHarness &h)
{
    return h.item(u"slideInRoomDrawer"_s);
}

QString selected(ShellHarness &h)
{
    return vm(h)->selectedRoomId();
}

qint64 unreadOf(ShellHarness &h, const QString &roomId)
{
    const auto rooms = h.scope().read(roomsProvider);
    if (!rooms.hasValue())
        return -1;
    for (const RoomState &room : *rooms.value())
        if (room.roomId == roomId)
            return room.unreadCount;
    return -1;
}

// Clicks the item's centre once the scene is laid out: a tile that has just come is still at
// its column's top until the next polish, and a click there lands on another tile.
void click(ShellHarness &h, QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY(QQuickTest::qWaitForPolish(&h.window()));
    const QPoint at = h.centre(item);
    QVERIFY2(QRect(QPoint(), h.window().size()).contains(at), "the item lies outside the window");
    QTest::mouseClick(&h.window(), Qt::LeftButton, {}, at);
}

// Opens the slide-in drawer with the chat pane's rooms action.
void openDrawer(ShellHarness &h)
{
    QTRY_VERIFY(shown(h.item(u"openRooms"_s)));
    click(h, h.item(u"openRooms"_s));
    QTRY_VERIFY_WITH_TIMEOUT(slideIn(h)->property("opened").toBool(), 10000);
}

} // namespace

class TestMobileShellQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without rooms: the header, the divider and the join tile, and a spinner for the pane.
    void noRooms()
    {
        ShellHarness h(options({800, 600}, {}));
        QVERIFY2(h.ready(), qPrintable(h.error()));
        QQuickItem *drawer = fixedDrawer(h);
        QTRY_VERIFY(shown(within(drawer, u"drawerJoinTile"_s)));
        QVERIFY(shown(within(drawer, u"drawerHeader"_s)));
        QVERIFY(shown(within(drawer, u"drawerDivider"_s)));
        QCOMPARE(within(drawer, u"drawerTitle"_s)->property("text").toString(), u"Host"_s);
        QVERIFY(!shown(within(drawer, u"drawerLoading"_s)));
        QVERIFY(!shown(within(drawer, u"drawerError"_s)));
        for (const QString &id : {u"home"_s, u"notes"_s, u"studio"_s, u"garage"_s})
            QVERIFY(!within(drawer, u"room-drawer-tile-"_s + id));
        QVERIFY(shown(h.item(u"mobileSpinner"_s)));
        QVERIFY(!h.item(u"mobileRoomPane"_s));
    }

    // The first room is selected without marking it read; a tap on a room with unread messages
    // selects it, the store clears its count and the dot goes.
    void unreadDotGoesAfterTap()
    {
        ShellHarness h(options({800, 600}));
        QVERIFY2(h.ready(), qPrintable(h.error()));
        QTRY_COMPARE(selected(h), u"home"_s);
        QQuickItem *drawer = fixedDrawer(h);
        QTRY_VERIFY(shown(within(drawer, u"room-unread-badge-studio"_s)));
        QVERIFY(shown(within(drawer, u"room-unread-badge-notes"_s)));
        QVERIFY(!within(drawer, u"room-unread-badge-home"_s));
        QVERIFY(!within(drawer, u"room-unread-badge-garage"_s));

        click(h, within(drawer, u"room-drawer-tile-studio"_s));
        QTRY_COMPARE(selected(h), u"studio"_s);
        QTRY_COMPARE(unreadOf(h, u"studio"_s), qint64(0));
        QTRY_VERIFY(!within(drawer, u"room-unread-badge-studio"_s));
        QVERIFY(shown(within(drawer, u"room-unread-badge-notes"_s)));
        QCOMPARE(unreadOf(h, u"notes"_s), qint64(2));
    }

    // The owner badge follows the names of owned rooms only; the second line counts devices
    // without a plural rule and tells the owner's presence.
    void tiles_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("owned") << u"home"_s << true << u"Phone"_s << u"3 devices · Owner online"_s;
        QTest::newRow("owned, one device") << u"notes"_s << true << u"Phone"_s << u"1 devices · Owner online"_s;
        QTest::newRow("joined") << u"studio"_s << false << u"Ivo's laptop"_s << u"4 devices · Owner online"_s;
        QTest::newRow("owner offline") << u"garage"_s << false << u"Basement PC"_s << u"2 devices · Owner offline"_s;
    }

    void tiles()
    {
        QFETCH(QString, roomId);
        QFETCH(bool, badge);
        QFETCH(QString, name);
        QFETCH(QString, subtitle);
        ShellHarness h(options({800, 600}));
        QVERIFY2(h.ready(), qPrintable(h.error()));
        QTRY_VERIFY(within(fixedDrawer(h), u"room-drawer-tile-"_s + roomId));
        QQuickItem *tile = within(fixedDrawer(h), u"room-drawer-tile-"_s + roomId);
        QCOMPARE(shown(within(tile, u"ownerBadge"_s)), badge);
        QCOMPARE(within(tile, u"tileName"_s)->property("text").toString(), name);
        QCOMPARE(within(tile, u"tileSubtitle"_s)->property("text").toString(), subtitle);
    }

    // Beside the chat pane: 280 wide, no settings button; the pane offers settings instead of
    // the rooms action, and a tap selects without closing anything.
    void fixedPane()
    {
        ShellHarness h(options({800, 600}));
        QVERIFY2(h.ready(), qPrintable(h.error()));
        QVERIFY(vm(h)->sideBySide());
        QQuickItem *drawer = fixedDrawer(h);
        QVERIFY(drawer);
        QCOMPARE(drawer->width(), 280.0);
        QCOMPARE(h.item(u"paneDivider"_s)->width(), 1.0);
        QVERIFY(!shown(within(drawer, u"drawerSettingsButton"_s)));
        QTRY_VERIFY(shown(h.item(u"mobileRoomPane"_s)));
        QVERIFY(shown(within(h.item(u"mobileRoomPane"_s), u"command_settings"_s)));
        QVERIFY(!shown(within(h.item(u"mobileRoomPane"_s), u"openRooms"_s)));

        QSignalSpy closing(vm(h), &MobileShellViewModel::closeDrawerRequested);
        QTRY_VERIFY(within(drawer, u"room-drawer-tile-garage"_s));
        click(h, within(drawer, u"room-drawer-tile-garage"_s));
        QTRY_COMPARE(selected(h), u"garage"_s);
        QTRY_COMPARE(h.item(u"mobileRoomPane"_s)->property("roomId").toString(), u"garage"_s);
        QCOMPARE(closing.count(), 0);
        QVERIFY(!slideIn(h)->property("visible").toBool());
        QVERIFY(fixedDrawer(h) == drawer);
    }

    // The pane's narrow forms, in both layouts and both themes: the header 56 high on a
    // background of its own (4 px at the sides, 8 more before the badge when the badge leads),
    // and, in a room without messages, the logo in its tinted circle with the title and the
    // subtitle instead of the desktop's drop box.
    void narrowForms_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::newRow("side by side, light") << QSize(800, 600) << false;
        QTest::newRow("drawer, dark") << QSize(500, 700) << true;
    }

    void narrowForms()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        HarnessOptions o = options(size);
        o.dark = dark;
        ShellHarness h(o);
        QVERIFY2(h.ready(), qPrintable(h.error()));
        QTRY_VERIFY(shown(h.item(u"mobileRoomPane"_s)));
        QQuickItem *pane = h.item(u"mobileRoomPane"_s);
        QQuickItem *header = within(pane, u"roomHeader"_s);
        QVERIFY(header);
        QCOMPARE(header->height(), 56.0);
        QTRY_COMPARE(header->property("color").value<QColor>(), dark ? QColor(0xFF1A1A1A) : QColor(0xFFFFFFFF));
        const bool sideBySide = vm(h)->sideBySide();
        QQuickItem *leading = within(header, sideBySide ? u"roomBadge"_s : u"openRooms"_s);
        QVERIFY(shown(leading));
        QCOMPARE(leading->x(), sideBySide ? 12.0 : 4.0);
        QCOMPARE(leading->y() + leading->height() / 2, 28.0);
        QQuickItem *commands = within(header, u"headerCommands"_s);
        QCOMPARE(commands->x() + commands->width(), header->width() - 4);

        // The selected room has no messages.
        QTRY_VERIFY(shown(within(pane, u"emptyChat"_s)));
        QVERIFY(!shown(within(pane, u"emptyChatDropBox"_s)));
        QVERIFY(shown(within(pane, u"emptyChatNarrow"_s)));
        QQuickItem *halo = within(pane, u"emptyChatHalo"_s);
        QCOMPARE(halo->size(), QSizeF(96, 96));
        QColor tint = QColor::fromRgb(0xFF07C160);
        tint.setAlphaF(dark ? 0.16f : 0.08f);
        QTRY_COMPARE(halo->property("color").value<QColor>().rgba(), tint.rgba());
        QCOMPARE(within(pane, u"emptyChatLogo"_s)->size(), QSizeF(64, 64));
        QCOMPARE(within(pane, u"emptyChatTitle"_s)->property("text").toString(), u"It's quiet here"_s);
        QCOMPARE(within(pane, u"emptyChatSubtitle"_s)->property("text").toString(),
                 u"Tap + below to send a file\nor type to start the first message"_s);
    }

    // The slide-in drawer: 304 wide with a settings button; settings closes it before the page
    // comes, whose back button leaves it.
    void slideInSettings()
    {
        ShellHarness h(options({500, 300}));
        QVERIFY2(h.ready(), qPrintable(h.error()));
        QVERIFY(!vm(h)->sideBySide());
        QVERIFY(!fixedDrawer(h));
        QTRY_VERIFY(shown(h.item(u"mobileRoomPane"_s)));
        QVERIFY(!shown(within(h.item(u"mobileRoomPane"_s), u"command_settings"_s)));
        openDrawer(h);
        QCOMPARE(slideIn(h)->property("width").toReal(), 304.0);

        QStringList steps;
        connect(vm(h), &MobileShellViewModel::closeDrawerRequested, this, [&] { steps << u"close"_s; });
        connect(vm(h), &MobileShellViewModel::settingsPageRequested, this, [&] {
            steps << (slideIn(h)->property("opened").toBool() ? u"page over an open drawer"_s : u"page"_s);
        });
        QQuickItem *settings = within(slideInDrawer(h), u"drawerSettingsButton"_s);
        QVERIFY(shown(settings));
        click(h, settings);
        QCOMPARE(steps, (QStringList{u"close"_s, u"page"_s}));
        QTRY_VERIFY(shown(h.item(u"mobileSettingsPage"_s)));
        QTRY_VERIFY(!slideIn(h)->property("visible").toBool());
        QQuickItem *back = within(h.item(u"mobileSettingsPage"_s), u"settingsBack"_s);
        QTRY_VERIFY(shown(back));
        // The stack takes no input while the page slides in.
        QTRY_VERIFY(!h.shell()->property("stack").value<QObject *>()->property("busy").toBool());
        QVERIFY(!shown(within(h.item(u"mobileSettingsPage"_s), u"settingsClose"_s)));
        click(h, back);
        QTRY_VERIFY(!h.item(u"mobileSettingsPage"_s));
        QVERIFY(shown(h.item(u"mobileRoomPane"_s)));
    }

    // The join tile closes the drawer before the join dialog opens.
    void slideInJoin()
    {
        ShellHarness h(options({500, 300}));
        QVERIFY2(h.ready(), qPrintable(h.error()));
        openDrawer(h);
        QStringList steps;
        connect(vm(h), &MobileShellViewModel::closeDrawerRequested, this, [&] { steps << u"close"_s; });
        connect(vm(h), &MobileShellViewModel::joinDialogRequested, this, [&] {
            steps << (slideIn(h)->property("opened").toBool() ? u"dialog over an open drawer"_s : u"dialog"_s);
        });
        // At 300 px high the join tile lies below the list's end until the list is scrolled.
        QTRY_VERIFY(within(slideInDrawer(h), u"room-drawer-tile-garage"_s));
        QVERIFY(QQuickTest::qWaitForPolish(&h.window()));
        QQuickItem *list = within(slideInDrawer(h), u"drawerList"_s);
        QVERIFY(list);
        QVERIFY(list->property("contentHeight").toReal() > list->height());
        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
        click(h, within(slideInDrawer(h), u"drawerJoinTile"_s));
        QCOMPARE(steps, (QStringList{u"close"_s, u"dialog"_s}));
        QTRY_VERIFY(!slideIn(h)->property("visible").toBool());
        QObject *dialog = h.shell()->findChild<QObject *>(u"joinRoomDialog"_s);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
    }

    // A tap on a tile of the slide-in drawer selects the room and closes the drawer.
    void slideInTap()
    {
        ShellHarness h(options({800, 1000}));
        QVERIFY2(h.ready(), qPrintable(h.error()));
        QTRY_COMPARE(selected(h), u"home"_s);
        openDrawer(h);
        click(h, within(slideInDrawer(h), u"room-drawer-tile-studio"_s));
        QTRY_COMPARE(selected(h), u"studio"_s);
        QTRY_VERIFY(!slideIn(h)->property("visible").toBool());
        QTRY_COMPARE(h.item(u"mobileRoomPane"_s)->property("roomId").toString(), u"studio"_s);
        QTRY_VERIFY(!within(slideInDrawer(h), u"room-unread-badge-studio"_s));
    }

    // Loading: a spinner over the loading text. Failed: the red text with the error, no join
    // tile, the header and its settings button still there.
    void loadingAndError_data()
    {
        QTest::addColumn<HarnessRoomsMode>("mode");
        QTest::newRow("loading") << HarnessRoomsMode::loading;
        QTest::newRow("failed") << HarnessRoomsMode::failed;
    }

    void loadingAndError()
    {
        QFETCH(HarnessRoomsMode, mode);
        const bool failed = mode == HarnessRoomsMode::failed;
        ShellHarness h(options({500, 300}, demoRooms(), mode));
        QVERIFY2(h.ready(), qPrintable(h.error()));
        QVERIFY(shown(h.item(u"mobileSpinner"_s)));
        QVERIFY(QMetaObject::invokeMethod(slideIn(h), "open"));
        QTRY_VERIFY_WITH_TIMEOUT(slideIn(h)->property("opened").toBool(), 10000);
        QQuickItem *drawer = slideInDrawer(h);
        QTRY_COMPARE(shown(within(drawer, u"drawerError"_s)), failed);
        QCOMPARE(shown(within(drawer, u"drawerLoading"_s)), !failed);
        QVERIFY(!shown(within(drawer, u"drawerJoinTile"_s)));
        QVERIFY(!shown(within(drawer, u"drawerList"_s)));
        QVERIFY(shown(within(drawer, u"drawerHeader"_s)));
        QVERIFY(shown(within(drawer, u"drawerSettingsButton"_s)));
        if (failed) {
            QCOMPARE(within(drawer, u"drawerError"_s)->property("text").toString(),
                     u"Loading shared groups…\nBad state: database is locked"_s);
        }
        QCOMPARE(selected(h), QString());
    }

    // Turning the view across the line changes the layout and keeps the chosen room.
    void resizeKeepsSelection()
    {
        ShellHarness h(options({800, 600}));
        QVERIFY2(h.ready(), qPrintable(h.error()));
        QTRY_VERIFY(within(fixedDrawer(h), u"room-drawer-tile-notes"_s));
        click(h, within(fixedDrawer(h), u"room-drawer-tile-notes"_s));
        QTRY_COMPARE(selected(h), u"notes"_s);
        for (const QSize size : {QSize(600, 800), QSize(800, 600), QSize(500, 300), QSize(1000, 601)}) {
            h.resize(size);
            const bool wide = mobileLayout(size.width(), size.height()) == MobileLayout::sideBySide;
            QTRY_COMPARE(vm(h)->sideBySide(), wide);
            QTRY_COMPARE(bool(fixedDrawer(h)), wide);
            QTRY_VERIFY(shown(h.item(u"mobileRoomPane"_s)));
            QCOMPARE(h.item(u"mobileRoomPane"_s)->property("roomId").toString(), u"notes"_s);
            QCOMPARE(selected(h), u"notes"_s);
        }
    }

    // The pictures scripts/screens collects: both layouts and the open drawer in both themes,
    // with a selected room and rooms with unread messages, and the failed list.
    void screens_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("open");
        QTest::addColumn<HarnessRoomsMode>("mode");
        const auto store = HarnessRoomsMode::store;
        QTest::newRow("wide light") << u"mobile-wide-light"_s << QSize(1000, 640) << false << false << store;
        QTest::newRow("wide dark") << u"mobile-wide-dark"_s << QSize(1000, 640) << true << false << store;
        QTest::newRow("narrow light") << u"mobile-narrow-light"_s << QSize(420, 760) << false << false << store;
        QTest::newRow("narrow dark") << u"mobile-narrow-dark"_s << QSize(420, 760) << true << false << store;
        QTest::newRow("open light") << u"mobile-drawer-light"_s << QSize(420, 760) << false << true << store;
        QTest::newRow("open dark") << u"mobile-drawer-dark"_s << QSize(420, 760) << true << true << store;
        QTest::newRow("error") << u"mobile-drawer-error-dark"_s << QSize(420, 760) << true << true
                               << HarnessRoomsMode::failed;
    }

    void screens()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        QFETCH(bool, open);
        QFETCH(HarnessRoomsMode, mode);
        HarnessOptions o = options(size, demoRooms(), mode);
        o.dark = dark;
        ShellHarness h(o);
        QVERIFY2(h.ready(), qPrintable(h.error()));
        if (mode == HarnessRoomsMode::store)
            QTRY_VERIFY(shown(h.item(u"mobileRoomPane"_s)));
        if (open) {
            QVERIFY(QMetaObject::invokeMethod(slideIn(h), "open"));
            QTRY_VERIFY_WITH_TIMEOUT(slideIn(h)->property("opened").toBool(), 10000);
            if (mode == HarnessRoomsMode::store)
                QTRY_VERIFY(shown(within(slideInDrawer(h), u"room-unread-badge-studio"_s)));
        }
        // The theme's blend has ended.
        QTRY_COMPARE(h.item(u"mobileShell"_s)->property("color").value<QColor>(),
                     dark ? QColor(0xFF111111) : QColor(0xFFFFFFFF));
        QVERIFY(h.save(name));
    }
};

QTEST_MAIN(TestMobileShellQml)
#include "tst_mobileshellqml.moc"
