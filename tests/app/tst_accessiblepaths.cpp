// The chat paths a screen reader user takes across two applications in real windows on a private
// LAN of network namespaces, each with its own accessibility bus: every step is a press over
// AT-SPI on a control found by role and name. A pasted image and a resent message reach the
// other device; the picture opens in its preview window and closes; a screenshot of a dragged
// region lands on the clipboard; a member leaves a room; the owner removes a member, whose pane
// then no longer shows the room.

#include "support/accessibleclient.h"
#include "support/desktoplan.h"
#include "support/sqlitecli.h"

#include <QImage>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

const QString button = u"push button"_s;
const QString listItem = u"list item"_s;
const QString dialog = u"dialog"_s;
const QString ownerName = u"Owner desk"_s;
const QString memberName = u"Member desk"_s;

// The list items whose name starts with prefix.
std::vector<test::AccessibleNode> itemsStartingWith(test::AccessibleClient &reader, const QString &prefix)
{
    std::vector<test::AccessibleNode> found;
    for (test::AccessibleNode &node : reader.find(listItem, QString()))
        if (node.name.startsWith(prefix))
            found.push_back(std::move(node));
    return found;
}

} // namespace

class TestAccessiblePaths : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::DesktopLan> m_desktops;
    // End before the desktops whose buses they ask.
    std::unique_ptr<test::AccessibleClient> m_owner;
    std::unique_ptr<test::AccessibleClient> m_member;
    QString m_ownerRoom;
    QString m_memberRoom;

    test::DesktopHost &ownerHost() { return m_desktops->host(1); }
    test::DesktopHost &memberHost() { return m_desktops->host(2); }

    // Selects a room by its rail button.
    bool selectRoom(test::AccessibleClient &reader, const QString &name)
    {
        return reader.act(button, name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_desktops = std::make_unique<test::DesktopLan>(
            2, test::DesktopLanPrograms{QStringLiteral(VARNESK_EXECUTABLE), QStringLiteral(VARNESK_SCREENTOOL)});
        VARNESK_REQUIRE_DESKTOP_LAN(*m_desktops);
        QVERIFY(ownerHost().startAccessibility());
        QVERIFY(memberHost().startAccessibility());
        QVERIFY(ownerHost().startApplication({{u"tv_alias"_s, ownerName}}));
        QVERIFY(memberHost().startApplication({{u"tv_alias"_s, memberName}}));
        m_owner = std::make_unique<test::AccessibleClient>(ownerHost(), QStringLiteral(VARNESK_ATSPI_CLIENT));
        VARNESK_REQUIRE_ACCESSIBLE(*m_owner);
        m_member = std::make_unique<test::AccessibleClient>(memberHost(), QStringLiteral(VARNESK_ATSPI_CLIENT));
        VARNESK_REQUIRE_ACCESSIBLE(*m_member);
        m_ownerRoom = test::ownedRoom(ownerHost());
        m_memberRoom = test::ownedRoom(memberHost());
        QVERIFY(!m_ownerRoom.isEmpty() && !m_memberRoom.isEmpty());
        // Each joins the other's room: the member of the owner's room leaves the room it joined
        // the other way, and keeps the one its owner removes it from.
        QVERIFY(test::joinThroughWindows(memberHost(), ownerHost(), m_ownerRoom));
        QVERIFY(test::joinThroughWindows(ownerHost(), memberHost(), m_memberRoom));
        // Each shows the owner's room: the member's rail lists it first, the owner's too.
        QVERIFY(m_owner->act(button, ownerName));
        QVERIFY(m_member->act(button, ownerName));
        QVERIFY(m_owner->await(u"label"_s, ownerName));
    }

    // An image on the clipboard pasted into the field is confirmed in its dialog and shows on
    // both devices under its clip name.
    void sendPastedImage()
    {
        const QString png = memberHost().home() + u"/home/pasted.png"_s;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(png));
        memberHost().startProgram(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, u"image/png"_s, u"-i"_s, png});
        const auto field = m_member->await(u"text"_s, QString());
        QVERIFY(field);
        QVERIFY(m_member->act(u"text"_s, QString(), u"SetFocus"_s));
        QVERIFY(m_member->awaitFocus(u"text"_s, QString()));
        QVERIFY(memberHost().key(u"ctrl+v"_s));
        QVERIFY(m_member->await(dialog, u"Confirm file send"_s));
        QVERIFY(m_member->act(button, u"Confirm"_s));
        QVERIFY(m_member->awaitGone(dialog, u"Confirm file send"_s));
        QVERIFY(QTest::qWaitFor([&] { return !itemsStartingWith(*m_member, u"varnesk_clip_"_s).empty(); },
                                test::desktopLimitMs));
        QVERIFY(QTest::qWaitFor([&] { return !itemsStartingWith(*m_owner, u"varnesk_clip_"_s).empty(); },
                                test::desktopLimitMs));
    }

    // The picture's card opens the preview window, titled with the file's name; a press on the
    // picture closes it.
    void openAndCloseImagePreview()
    {
        const auto rows = itemsStartingWith(*m_member, u"varnesk_clip_"_s);
        QVERIFY(!rows.empty());
        const QString name = rows.front().name;
        QVERIFY(m_member->act(button, name));
        QVERIFY(m_member->await(u"frame"_s, name));
        // The card's button comes first, the preview's picture in its own frame after it.
        QVERIFY(m_member->act(button, name, u"Press"_s, int(m_member->find(button, name).size()) - 1));
        QVERIFY(m_member->awaitGone(u"frame"_s, name));
        QVERIFY(!m_member->find(u"frame"_s, u"Varnesk"_s).empty());
    }

    // A text sent while the owner cannot be reached is marked failed; once it can be, Resend
    // delivers it.
    void resendFailedMessage()
    {
        const QStringList route{u"route"_s, u"add"_s, u"prohibit"_s, ownerHost().address() + u"/32"_s};
        QVERIFY(memberHost().run(u"ip"_s, route));
        QVERIFY(m_member->act(u"text"_s, QString(), u"SetFocus"_s));
        QVERIFY(m_member->awaitFocus(u"text"_s, QString()));
        const QString text = u"sent once the owner answers"_s;
        QVERIFY(memberHost().type(text));
        QVERIFY(memberHost().key(u"Return"_s));
        QVERIFY(m_member->await(listItem, text));
        QVERIFY(m_member->await(u"label"_s, u"Failed to send"_s));
        QStringList back = route;
        back[1] = u"del"_s;
        QVERIFY(memberHost().run(u"ip"_s, back));
        QVERIFY(m_member->act(button, u"Resend"_s));
        QVERIFY(m_owner->await(listItem, text));
        QVERIFY(m_member->awaitGone(u"label"_s, u"Failed to send"_s));
    }

    // The screenshot button hides the window, covers the screen with the capture; a dragged
    // region confirmed by its toolbar's button lands on the clipboard at its size.
    void takeScreenshot()
    {
        test::DesktopHost &host = ownerHost();
        QVERIFY(m_owner->act(button, u"Screenshot"_s));
        QVERIFY(m_owner->await(dialog, u"Screenshot"_s));
        QVERIFY(host.run(u"xdotool"_s, {u"mousemove"_s, u"200"_s, u"200"_s, u"mousedown"_s, u"1"_s, u"mousemove"_s,
                                        u"300"_s, u"250"_s, u"mousemove"_s, u"400"_s, u"300"_s, u"mouseup"_s, u"1"_s}));
        QVERIFY(m_owner->act(button, u"Confirm"_s));
        QVERIFY(m_owner->await(u"alert"_s, u"Screenshot copied to clipboard"_s));
        QVERIFY(m_owner->awaitGone(dialog, u"Screenshot"_s));
        const QString file = host.home() + u"/home/shot.png"_s;
        QVERIFY(host.run(u"sh"_s, {u"-c"_s, u"xclip -selection clipboard -t image/png -o > '"_s + file + u"'"_s}));
        QCOMPARE(QImage(file).size(), QSize(200, 100));
    }

    // The owner leaves the room it joined: confirmed in its dialog, the room leaves its rail.
    void leaveRoom()
    {
        QVERIFY(m_owner->act(button, memberName));
        QVERIFY(m_owner->act(button, u"Leave shared group"_s));
        QVERIFY(m_owner->await(dialog, u"Leave shared group"_s));
        QVERIFY(m_owner->act(button, u"Confirm leave"_s));
        QVERIFY(m_owner->await(u"alert"_s, u"Left the shared group"_s));
        QVERIFY(m_owner->awaitGone(button, memberName));
        QVERIFY(m_owner->await(u"label"_s, ownerName));
    }

    // The owner removes the member from its device list; the member's rail and pane no longer
    // show the room.
    void removeMember()
    {
        QVERIFY(m_owner->act(button, u"Device list"_s));
        QVERIFY(m_owner->await(dialog, u"Device list"_s));
        QVERIFY(m_owner->act(button, u"Remove"_s));
        QVERIFY(m_owner->await(dialog, u"Remove member"_s));
        // The tile's button, busy while the question is open, then the dialog's.
        QVERIFY(m_owner->act(button, u"Remove"_s, u"Press"_s, int(m_owner->find(button, u"Remove"_s).size()) - 1));
        QVERIFY(m_owner->await(u"alert"_s, u"Member removed"_s));
        QVERIFY(m_member->awaitGone(button, ownerName));
        QVERIFY(m_member->awaitGone(u"label"_s, u"2 devices · "_s + ownerHost().address()));
    }
};

QTEST_GUILESS_MAIN(TestAccessiblePaths)
#include "tst_accessiblepaths.moc"
