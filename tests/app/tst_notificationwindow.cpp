// A desktop notification in a real notification daemon: dunst shows a bubble for a message
// typed in the other namespace's window while this desktop's window is minimised and another
// room is open, and a click on the bubble brings the window back with the message's room open.

#include "features/rooms/roomrules.h"
#include "support/desktoplan.h"
#include "support/filetree.h"
#include "support/sqlitecli.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Bubbles stay until clicked; a left click runs the notification's default action.
const QByteArray dunstConfig = "[global]\n"
                               "    width = 300\n"
                               "    height = 120\n"
                               "    origin = top-right\n"
                               "    offset = 20x20\n"
                               "    mouse_left_click = do_action, close_current\n"
                               "    mouse_middle_click = none\n"
                               "    mouse_right_click = none\n"
                               "[urgency_low]\n    timeout = 0\n"
                               "[urgency_normal]\n    timeout = 0\n"
                               "[urgency_critical]\n    timeout = 0\n";

// The ring around the selected room's avatar.
const QString selectedRing = u"FF07C160"_s;

} // namespace

class TestNotificationWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &tool : {u"dunst"_s, u"dunstctl"_s, u"dbus-daemon"_s})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(tool + u" is not installed (scripts/setup installs it)"_s));
    }

    void bubbleOpensTheRoom()
    {
        test::DesktopLan desktops(2, {QStringLiteral(VARNESK_EXECUTABLE), QStringLiteral(VARNESK_SCREENTOOL)});
        VARNESK_REQUIRE_DESKTOP_LAN(desktops);
        // The desktop with dunst joins the other's room; the other writes in it.
        test::DesktopHost &desk = desktops.host(1);
        test::DesktopHost &peer = desktops.host(2);

        // The desktop has a bus of its own with dunst on it.
        QVERIFY(desk.startSessionBus());
        const QString config = desk.home() + u"/dunstrc"_s;
        QVERIFY(test::writeFile(config, dunstConfig));
        QProcess *dunst = desk.startProgram(u"dunst"_s, {u"-config"_s, config});
        // Its state is read below without the event loop in between.
        QVERIFY(dunst->waitForStarted(test::desktopLimitMs));
        QVERIFY(QTest::qWaitFor([&] {
            return desk.run(u"dunstctl"_s, {u"is-paused"_s}).has_value() || dunst->state() == QProcess::NotRunning;
        }, test::desktopLimitMs));
        QCOMPARE(dunst->state(), QProcess::Running);
        QVERIFY(desk.startApplication());
        QVERIFY(peer.startApplication());
        const QString roomId = test::ownedRoom(peer);
        const QString deskRoom = test::ownedRoom(desk);
        QVERIFY(!roomId.isEmpty() && !deskRoom.isEmpty());
        QVERIFY(test::joinThroughWindows(desk, peer, roomId));

        // The desktop opens its own room and goes to the background.
        const auto ownAvatar = desk.awaitRailAvatar(test::argbText(roomAvatarColor(deskRoom, false).rgba()), 0);
        QVERIFY(ownAvatar);
        QVERIFY(desk.click(*ownAvatar));
        QVERIFY(desk.awaitPixel(*ownAvatar - QPoint(22 - 1, 0), selectedRing));
        const QString deskWindow = *desk.windowId();
        QVERIFY(desk.run(u"xdotool"_s, {u"windowminimize"_s, u"--sync"_s, deskWindow}));

        // The other writes in its room.
        const auto peerWindow = peer.windowRect();
        QVERIFY(peerWindow);
        QVERIFY(peer.click(test::messageFieldPoint(*peerWindow)));
        QVERIFY(peer.type(u"are you there?"_s));
        QVERIFY(peer.key(u"Return"_s));
        const QString unread = u"SELECT unread_count FROM rooms WHERE room_id = '"_s + roomId + u"'"_s;
        QTRY_COMPARE_WITH_TIMEOUT(test::sqliteRows(desk.storeFile(), unread), QStringList{u"1"_s},
                                  test::desktopLimitMs);

        // One bubble, found by its window class.
        std::optional<QString> bubble;
        QVERIFY2(QTest::qWaitFor([&] {
            bubble = desk.run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--class"_s, u"Dunst"_s});
            return bubble && !bubble->trimmed().isEmpty();
        }, test::desktopLimitMs), "dunst shows no bubble");
        QCOMPARE(desk.run(u"dunstctl"_s, {u"count"_s, u"displayed"_s}).value_or(QString()).trimmed(), u"1"_s);
        const auto geometry = desk.run(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s,
                                                      bubble->trimmed().section(u'\n', 0, 0)});
        QVERIFY(geometry);
        const auto value = [&](const QString &name) {
            for (const QString &line : geometry->split(u'\n'))
                if (line.startsWith(name + u'='))
                    return line.mid(name.size() + 1).toInt();
            return -1;
        };
        QVERIFY(desk.click(QPoint(value(u"X"_s) + value(u"WIDTH"_s) / 2, value(u"Y"_s) + value(u"HEIGHT"_s) / 2)));

        // The window is back and active, with the message's room read.
        QVERIFY2(QTest::qWaitFor([&] {
            const auto active = desk.run(u"xdotool"_s, {u"getactivewindow"_s});
            return active && active->trimmed().toULongLong() == deskWindow.toULongLong(nullptr, 16);
        }, test::desktopLimitMs), "the window did not come up");
        QTRY_COMPARE_WITH_TIMEOUT(test::sqliteRows(desk.storeFile(), unread), QStringList{u"0"_s},
                                  test::desktopLimitMs);
        const auto roomAvatar = desk.awaitRailAvatar(test::argbText(roomAvatarColor(roomId, false).rgba()), 1);
        QVERIFY(roomAvatar);
        QVERIFY(desk.awaitPixel(*roomAvatar - QPoint(22 - 1, 0), selectedRing));
        QCOMPARE(desk.run(u"dunstctl"_s, {u"count"_s, u"displayed"_s}).value_or(QString()).trimmed(), u"0"_s);
    }
};

QTEST_GUILESS_MAIN(TestNotificationWindow)
#include "tst_notificationwindow.moc"
