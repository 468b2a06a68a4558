// The chat paths of the screen reader's window test taken with the keyboard alone, across two
// applications in real windows on a private LAN of network namespaces: Tab and Shift+Tab move
// to a control, Return, Space, Escape and the menu key act, and nothing is pressed over AT-SPI,
// which only reads where the focus is and what shows. The pointer only drags the screenshot's
// region, which the keyboard cannot choose.

#include "support/accessiblepair.h"
#include "support/pngbytes.h"

#include <QImage>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

const QString field = u"text"_s;
const QString accent = u"FF0A8243"_s;
const QString ownLinkColour = u"FFFFFFFF"_s;

} // namespace

class TestKeyboardPaths : public test::AccessiblePairTest
{
    Q_OBJECT

public:
    TestKeyboardPaths()
        : AccessiblePairTest({QStringLiteral(VARNESK_EXECUTABLE), QStringLiteral(VARNESK_SCREENTOOL)},
                             QStringLiteral(VARNESK_ATSPI_CLIENT))
    {
    }

private Q_SLOTS:
    // Ctrl+V in the field pastes the copied image; Return in the dialog the paste opened sends
    // it, and both devices show it.
    void sendPastedImage()
    {
        QVERIFY(test::AccessiblePair::copyImage(memberHost(), test::pngBytes(QSize(64, 48))));
        QVERIFY(m_member->tabTo(field, QString()));
        QVERIFY(memberHost().key(u"ctrl+v"_s));
        QVERIFY(m_member->await(dialog, u"Confirm file send"_s));
        QVERIFY(memberHost().key(u"Return"_s));
        QVERIFY(m_member->awaitGone(dialog, u"Confirm file send"_s));
        QVERIFY(awaitClip(*m_member));
        QVERIFY(awaitClip(*m_owner));
    }

    // Shift+Tab from the field reaches the picture's card; Shift+F10 opens its menu, as the menu
    // key does, and Escape closes it; Return opens its preview window, which takes the keys;
    // Escape closes it.
    void openAndCloseImagePreview()
    {
        const auto rows = m_member->findStartingWith(listItem, clipPrefix);
        QVERIFY(!rows.empty());
        const QString name = rows.front().name;
        QVERIFY(m_member->tabTo(field, QString()));
        QVERIFY(m_member->keyTo(u"shift+Tab"_s, button, name));
        QVERIFY(memberHost().key(u"shift+F10"_s));
        QVERIFY(m_member->await(u"popup menu"_s, QString()));
        QVERIFY(memberHost().key(u"Escape"_s));
        QVERIFY(m_member->awaitGone(u"popup menu"_s, QString()));
        QVERIFY(m_member->awaitFocus(button, name));
        QVERIFY(memberHost().key(u"Return"_s));
        QVERIFY(QTest::qWaitFor([&] {
            const auto frames = m_member->find(u"frame"_s, name);
            return !frames.empty() && frames.front().has(u"active"_s);
        }, test::desktopLimitMs));
        QVERIFY(memberHost().key(u"Escape"_s));
        QVERIFY(m_member->awaitGone(u"frame"_s, name));
    }

    // A text sent while the owner cannot be reached is marked failed; once it can be,
    // Shift+Tab reaches its Resend and Space delivers it.
    void resendFailedMessage()
    {
        QVERIFY(m_pair->cutOff(true));
        QVERIFY(m_member->tabTo(field, QString()));
        const QString text = u"typed while the owner was away"_s;
        QVERIFY(memberHost().type(text));
        QVERIFY(memberHost().key(u"Return"_s));
        QVERIFY(m_member->await(u"label"_s, u"Failed to send"_s));
        QVERIFY(m_pair->cutOff(false));
        QVERIFY(m_member->await(button, u"Resend"_s));
        QVERIFY(m_member->keyTo(u"shift+Tab"_s, button, u"Resend"_s));
        QVERIFY(memberHost().key(u"space"_s));
        // The owner reads who sent it and when beside its text.
        const auto received = m_owner->await(listItem, text);
        QVERIFY(received);
        QVERIFY2(QRegularExpression(u"^"_s + test::AccessiblePair::memberName + u", \\d\\d:\\d\\d$"_s)
                     .match(received->description).hasMatch(),
                 qPrintable(received->toString()));
        QVERIFY(m_member->awaitGone(u"label"_s, u"Failed to send"_s));
    }

    // A link in a message's text is the keyboard's too: Shift+Tab from the field reaches it in
    // the text that holds it, ringed, and Return opens it as a click does.
    void openLinkByKeyboard()
    {
        const QString text = u"see www.example.com"_s;
        QVERIFY(m_member->tabTo(field, QString()));
        QVERIFY(memberHost().type(text));
        QVERIFY(memberHost().key(u"Return"_s));
        const auto message = m_member->await(listItem, text);
        QVERIFY(message);
        QVERIFY(m_member->keyTo(u"shift+Tab"_s, u"link"_s, u"www.example.com"_s));
        const auto link = m_member->focus();
        QVERIFY(link && message->rect.contains(link->rect));
        // The ring's top edge, in the white of links on an own message, lies just above the text.
        QVERIFY(memberHost().awaitPixel(QPoint(link->rect.right() - 10, link->rect.top() - 1), ownLinkColour));
        QVERIFY(memberHost().key(u"Return"_s));
        QTRY_COMPARE_WITH_TIMEOUT(test::AccessiblePair::openedLinks(memberHost()), "https://www.example.com\n"_ba,
                                  test::desktopLimitMs);
    }

    // Space on the screenshot button opens the overlay, which takes the keys: Return confirms
    // the dragged region, Escape with none chosen closes it without a word, the window as it was.
    void takeScreenshot()
    {
        test::DesktopHost &host = ownerHost();
        const auto frame = m_owner->await(u"frame"_s, u"Varnesk"_s);
        QVERIFY(frame);
        QVERIFY(m_owner->tabTo(button, u"Screenshot"_s));
        QVERIFY(host.key(u"space"_s));
        QVERIFY(m_owner->awaitFocus(dialog, u"Screenshot"_s));
        QVERIFY(test::AccessiblePair::drag(host, QPoint(100, 100), QPoint(260, 190)));
        QVERIFY(m_owner->await(button, u"Confirm"_s));
        QVERIFY(host.key(u"Return"_s));
        QVERIFY(m_owner->await(u"alert"_s, u"Screenshot copied to clipboard"_s));
        QVERIFY(m_owner->awaitGone(dialog, u"Screenshot"_s));
        QCOMPARE(QImage::fromData(test::AccessiblePair::clipboardPng(host)).size(), QSize(160, 90));

        QVERIFY(m_owner->tabTo(button, u"Screenshot"_s));
        QVERIFY(host.key(u"space"_s));
        QVERIFY(m_owner->awaitFocus(dialog, u"Screenshot"_s));
        QVERIFY(host.key(u"Escape"_s));
        QVERIFY(m_owner->awaitGone(dialog, u"Screenshot"_s));
        QVERIFY(QTest::qWaitFor([&] {
            const auto now = m_owner->find(u"frame"_s, u"Varnesk"_s);
            return !now.empty() && now.front().rect == frame->rect;
        }, test::desktopLimitMs));
        QVERIFY(m_owner->findStartingWith(u"alert"_s, u"Screenshot failed"_s).empty());
    }

    // Shift+F10 on a rail room opens its menu, and Escape closes it; the menu key opens it too,
    // which a screen reader reads as a menu, its first entry ringed for the keyboard; Return
    // chooses it and Return confirms the leave.
    void leaveRoom()
    {
        test::DesktopHost &host = ownerHost();
        QVERIFY(m_owner->tabTo(button, test::AccessiblePair::memberName, 24));
        QVERIFY(host.key(u"shift+F10"_s));
        QVERIFY(m_owner->awaitFocus(u"menu item"_s, u"Delete group chat"_s));
        QVERIFY(host.key(u"Escape"_s));
        QVERIFY(m_owner->awaitFocus(button, test::AccessiblePair::memberName));
        QVERIFY(host.key(u"Menu"_s));
        QVERIFY(m_owner->await(u"popup menu"_s, QString()));
        QVERIFY(m_owner->awaitFocus(u"menu item"_s, u"Delete group chat"_s));
        const auto entry = m_owner->focus();
        QVERIFY(entry);
        QVERIFY(host.awaitPixel(QPoint(entry->rect.left() + 1, entry->rect.center().y()), accent));
        QVERIFY(host.key(u"Return"_s));
        QVERIFY(m_owner->await(dialog, u"Leave shared group"_s));
        QVERIFY(host.key(u"Return"_s));
        QVERIFY(m_owner->await(u"alert"_s, u"Left the shared group"_s));
        QVERIFY(m_owner->awaitGone(button, test::AccessiblePair::memberName));
    }

    // Tab reaches the header's device list and, in it, the member's Remove; Return confirms;
    // the member's rail and pane no longer show the room.
    void removeMember()
    {
        test::DesktopHost &host = ownerHost();
        QVERIFY(m_owner->await(u"label"_s, test::AccessiblePair::ownerName));
        QVERIFY(m_owner->tabTo(button, u"Device list"_s, 24));
        QVERIFY(host.key(u"space"_s));
        QVERIFY(m_owner->await(dialog, u"Device list"_s));
        QVERIFY(m_owner->tabTo(button, u"Remove"_s));
        QVERIFY(host.key(u"space"_s));
        QVERIFY(m_owner->await(dialog, u"Remove member"_s));
        QVERIFY(host.key(u"Return"_s));
        QVERIFY(m_owner->await(u"alert"_s, u"Member removed"_s));
        QVERIFY(m_member->awaitGone(button, test::AccessiblePair::ownerName));
        QVERIFY(m_member->awaitGone(listItem, u"typed while the owner was away"_s));
    }
};

QTEST_GUILESS_MAIN(TestKeyboardPaths)
#include "tst_keyboardpaths.moc"
