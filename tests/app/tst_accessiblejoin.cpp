// Joining a room by the keyboard alone, across two applications in real windows on a private LAN
// of network namespaces, each with its own accessibility bus: the member opens the join dialog
// from its rail and asks with Return; the owner's join request, which opens unasked, takes no
// answer from Return, only from a button the owner moves to.

#include "support/accessibleclient.h"
#include "support/desktoplan.h"
#include "support/sqlitecli.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

const QString button = u"push button"_s;

} // namespace

class TestAccessibleJoin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void joinByKeyboard()
    {
        test::DesktopLan desktops(2, {QStringLiteral(VARNESK_EXECUTABLE), QStringLiteral(VARNESK_SCREENTOOL)});
        VARNESK_REQUIRE_DESKTOP_LAN(desktops);
        test::DesktopHost &owner = desktops.host(1);
        test::DesktopHost &member = desktops.host(2);
        QVERIFY(owner.startAccessibility());
        QVERIFY(member.startAccessibility());
        QVERIFY(owner.startApplication());
        QVERIFY(member.startApplication());
        test::AccessibleClient ownerReader(owner, QStringLiteral(VARNESK_ATSPI_CLIENT));
        VARNESK_REQUIRE_ACCESSIBLE(ownerReader);
        test::AccessibleClient memberReader(member, QStringLiteral(VARNESK_ATSPI_CLIENT));
        VARNESK_REQUIRE_ACCESSIBLE(memberReader);
        const QString roomId = test::ownedRoom(owner);
        QVERIFY(!roomId.isEmpty());
        QVERIFY(!test::ownedRoom(member).isEmpty());

        // The member starts typing in its own room's field, then goes to the rail's join button.
        const auto field = memberReader.await(u"text"_s, QString());
        QVERIFY(field);
        QVERIFY(member.click(field->rect.center()));
        QVERIFY(memberReader.awaitFocus(u"text"_s, QString()));
        QVERIFY(memberReader.tabTo(button, u"Join shared group"_s));
        QVERIFY(member.key(u"space"_s));
        QVERIFY(memberReader.await(u"dialog"_s, u"Join device"_s));
        QVERIFY(memberReader.awaitFocus(u"text"_s, QString()));
        QVERIFY(member.type(owner.address()));
        // The owner is typing when the request comes: Return answers nothing.
        const auto ownerField = ownerReader.await(u"text"_s, QString());
        QVERIFY(ownerField);
        QVERIFY(owner.click(ownerField->rect.center()));
        QVERIFY(ownerReader.awaitFocus(u"text"_s, QString()));
        QVERIFY(member.key(u"Return"_s));

        QVERIFY(ownerReader.await(u"dialog"_s, u"Join request"_s));
        QVERIFY(owner.key(u"Return"_s));
        QVERIFY(ownerReader.tabTo(button, u"Decline"_s));
        QVERIFY(owner.key(u"space"_s));
        QVERIFY(memberReader.await(u"alert"_s, u"The group owner declined your join request."_s));
        QVERIFY(ownerReader.awaitGone(u"dialog"_s, u"Join request"_s));
        const QString joined = u"SELECT local_role || '|' || status FROM rooms WHERE room_id = '"_s + roomId + u"'"_s;
        QCOMPARE(test::sqliteRows(member.storeFile(), joined), QStringList());

        // Asked again from the form that stayed, and allowed by the keyboard.
        QVERIFY(memberReader.await(u"dialog"_s, u"Join device"_s));
        QVERIFY(memberReader.awaitFocus(u"text"_s, QString()));
        QVERIFY(member.key(u"Return"_s));
        QVERIFY(ownerReader.await(u"dialog"_s, u"Join request"_s));
        QVERIFY(ownerReader.tabTo(button, u"Allow"_s));
        QVERIFY(owner.key(u"space"_s));
        QVERIFY(memberReader.await(u"alert"_s, u"Joined the shared group"_s));
        QTRY_COMPARE_WITH_TIMEOUT(test::sqliteRows(member.storeFile(), joined), QStringList{u"member|active"_s},
                                  test::desktopLimitMs);
    }
};

QTEST_GUILESS_MAIN(TestAccessibleJoin)
#include "tst_accessiblejoin.moc"
