// The chat paths a screen reader user takes across two applications in real windows on a private
// LAN of network namespaces, each with its own accessibility bus: every step is a press over
// AT-SPI on a control found by role and name. A pasted image and a resent message reach the
// other device; the picture opens in its preview window and closes; a screenshot of a dragged
// region lands on the clipboard; a member leaves a room; the owner removes a member, whose pane
// then no longer shows the room.

#include "support/accessiblepair.h"
#include "support/pngbytes.h"

#include <QImage>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestAccessiblePaths : public test::AccessiblePairTest
{
    Q_OBJECT

public:
    TestAccessiblePaths()
        : AccessiblePairTest({QStringLiteral(VARNESK_EXECUTABLE), QStringLiteral(VARNESK_SCREENTOOL)},
                             QStringLiteral(VARNESK_ATSPI_CLIENT))
    {
    }

private Q_SLOTS:
    // An image on the clipboard pasted into the field is confirmed in its dialog and shows on
    // both devices under its clip name.
    void sendPastedImage()
    {
        QVERIFY(test::AccessiblePair::copyImage(memberHost(), test::pngBytes(QSize(64, 48))));
        QVERIFY(m_member->act(u"text"_s, QString(), u"SetFocus"_s));
        QVERIFY(m_member->awaitFocus(u"text"_s, QString()));
        QVERIFY(memberHost().key(u"ctrl+v"_s));
        QVERIFY(m_member->await(dialog, u"Confirm file send"_s));
        QVERIFY(m_member->act(button, u"Confirm"_s));
        QVERIFY(m_member->awaitGone(dialog, u"Confirm file send"_s));
        QVERIFY(awaitClip(*m_member));
        QVERIFY(awaitClip(*m_owner));
    }

    // The picture's card opens the preview window, titled with the file's name; a press on the
    // picture closes it.
    void openAndCloseImagePreview()
    {
        const auto rows = m_member->findStartingWith(listItem, clipPrefix);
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
        QVERIFY(m_pair->cutOff(true));
        QVERIFY(m_member->act(u"text"_s, QString(), u"SetFocus"_s));
        QVERIFY(m_member->awaitFocus(u"text"_s, QString()));
        const QString text = u"sent once the owner answers"_s;
        QVERIFY(memberHost().type(text));
        QVERIFY(memberHost().key(u"Return"_s));
        QVERIFY(m_member->await(listItem, text));
        QVERIFY(m_member->await(u"label"_s, u"Failed to send"_s));
        QVERIFY(m_pair->cutOff(false));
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
        QVERIFY(test::AccessiblePair::drag(host, QPoint(200, 200), QPoint(400, 300)));
        QVERIFY(m_owner->act(button, u"Confirm"_s));
        QVERIFY(m_owner->await(u"alert"_s, u"Screenshot copied to clipboard"_s));
        QVERIFY(m_owner->awaitGone(dialog, u"Screenshot"_s));
        QCOMPARE(QImage::fromData(test::AccessiblePair::clipboardPng(host)).size(), QSize(200, 100));
    }

    // The owner leaves the room it joined: confirmed in its dialog, the room leaves its rail.
    void leaveRoom()
    {
        QVERIFY(m_owner->act(button, test::AccessiblePair::memberName));
        QVERIFY(m_owner->act(button, u"Leave shared group"_s));
        QVERIFY(m_owner->await(dialog, u"Leave shared group"_s));
        QVERIFY(m_owner->act(button, u"Confirm leave"_s));
        QVERIFY(m_owner->await(u"alert"_s, u"Left the shared group"_s));
        QVERIFY(m_owner->awaitGone(button, test::AccessiblePair::memberName));
        QVERIFY(m_owner->await(u"label"_s, test::AccessiblePair::ownerName));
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
        QVERIFY(m_member->awaitGone(button, test::AccessiblePair::ownerName));
        QVERIFY(m_member->awaitGone(listItem, u"sent once the owner answers"_s));
    }
};

QTEST_GUILESS_MAIN(TestAccessiblePaths)
#include "tst_accessiblepaths.moc"
