// Two applications in real windows on a private LAN of network namespaces, each under its own
// X server: the member asks to join the owner's room through its join dialog, and the owner
// answers in its approval dialog, all by xdotool clicks and keys.

#include "features/rooms/roomrules.h"
#include "support/desktoplan.h"
#include "support/sqlitecli.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestRoomsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void declineThenAllow()
    {
        test::DesktopLan desktops(2, {QStringLiteral(VARNESK_EXECUTABLE), QStringLiteral(VARNESK_SCREENTOOL)});
        VARNESK_REQUIRE_DESKTOP_LAN(desktops);
        test::DesktopHost &owner = desktops.host(1);
        test::DesktopHost &member = desktops.host(2);
        QVERIFY(owner.startApplication());
        QVERIFY(member.startApplication());
        const QString roomId = test::ownedRoom(owner);
        QVERIFY(!roomId.isEmpty());
        QVERIFY(!test::ownedRoom(member).isEmpty());

        // Declined: the toast says so, the form stays and nothing is joined.
        const auto allow = test::requestJoinThroughWindows(member, owner);
        QVERIFY(allow);
        // Decline is the text button 8 px left of Allow.
        QVERIFY(owner.click(QPoint(allow->left() - 8 - 20, allow->center().y())));
        QVERIFY(member.awaitToast(u"The group owner declined your join request."_s));
        QVERIFY(owner.awaitNoDialog());
        const QString joined = u"SELECT local_role || '|' || status FROM rooms WHERE room_id = '"_s + roomId + u"'"_s;
        QCOMPARE(test::sqliteRows(member.storeFile(), joined), QStringList());

        // Asked again from the same form, and allowed this time.
        const auto join = member.awaitDialogButton();
        QVERIFY2(join, "the join form did not stay open");
        QVERIFY(member.click(join->center()));
        const auto allowAgain = owner.awaitDialogButton();
        QVERIFY(allowAgain);
        QVERIFY(owner.click(allowAgain->center()));
        QVERIFY(member.awaitToast(u"Joined the shared group"_s));
        QTRY_COMPARE_WITH_TIMEOUT(test::sqliteRows(member.storeFile(), joined), QStringList{u"member|active"_s},
                                  test::desktopLimitMs);

        // The new room's avatar shows its own colour below the member's own room.
        const QString colour = test::argbText(roomAvatarColor(roomId, false).rgba());
        QVERIFY(member.awaitRailAvatar(colour, 1));
    }
};

QTEST_GUILESS_MAIN(TestRoomsWindow)
#include "tst_roomswindow.moc"
