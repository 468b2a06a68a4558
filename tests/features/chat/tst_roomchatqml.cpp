/*
 * Shows the chat pane in a Qt Quick window and tests what a user sees and does there: scrolling,
 * focus, keys, taps, menus, links, drags, attachment cards and the header's dialogs. A case checks
 * that its ChatView is ready, hands rows to the message model, polls until the items have been
 * laid out, then sends input to the window and reads items by object name or looks at what the
 * fakes recorded. Items appear and move over several frames, hence the QTRY checks and the
 * explicit frames. The screens case saves pictures and needs an output directory from the
 * environment.
 */
#include "features/chat/chatinputs.h"
#include "features/chat/chatrules.h"
#include "features/chat/chatview.h"
#include "features/rooms/roomfeeds.h"
#include "features/rooms/roominputs.h"
#include "providers/discoveryproviders.h"
#include "providers/serverproviders.h"
#include "support/awaitresult.h"
#include "widgets/dialogpresenter.h"

#include <QFileInfo>
#include <QMimeData>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QQuickTextDocument>

#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

// eachKindHasItsOwnDelegate has a column of this type.
Q_DECLARE_METATYPE(varnesk::BubbleRow::Kind)

namespace {

// The number decides the id and the side: even ones are own messages without a sender, odd ones
// come from the other device. So row(4) is the own message m4 and row(1) the peer's m1. An empty
// body is replaced by a default text, so a caller that wants no text has to clear it afterwards.
BubbleRow row(int i, const QString &body = {})
{
    BubbleRow r;
    r.messageId = u"m"_s + QString::number(i);
    r.isMine = i % 2 == 0;
    r.sender = r.isMine ? QString() : u"Other device"_s;
    r.body = body.isEmpty() ? u"Message number "_s + QString::number(i) : body;
    // The arguments are own side, image only and dark theme, so these are the light colours. The
    // screens case computes them again for its theme.
    const BubbleLook look = bubbleLook(r.isMine, false, false);
    r.bubbleColor = look.bubble;
    r.textColor = look.text;
    r.secondaryColor = look.secondary;
    r.linkColor = look.link;
    r.time = u"12:00"_s;
    return r;
}

// Ids run from m0 to one below count. A longer list repeats the shorter one's rows exactly, so
// going from rows(200) to rows(201) is one message appended at the end.
QList<BubbleRow> rows(int count)
{
    QList<BubbleRow> list;
    for (int i = 0; i < count; ++i)
        list.append(row(i));
    return list;
}

// The title of an owned room is the local alias, "Desk", so the differing stored name shows up if
// it is used by mistake.
ChatRoomInput ownedRoom()
{
    RoomState room;
    room.roomId = u"room1"_s;
    room.name = u"Stored"_s;
    room.isOwner = true;
    room.ownerOnline = true;
    return ChatRoomInput{room, 3, u"192.168.1.5"_s, u"Desk"_s};
}

// A file row built on row(), so the number gives its side and colours here too. An empty path
// stands for a file that is not on this device yet.
BubbleRow withAttachment(int i, const QString &name, const QString &path, const QString &state)
{
    // The dash keeps row() from filling in its default text; the next line removes it again.
    BubbleRow r = row(i, u"-"_s);
    r.body.clear();
    r.kind = BubbleRow::Kind::File;
    r.hasAttachment = true;
    r.attachmentId = u"a"_s + QString::number(i);
    r.attachmentName = name;
    // Two times 1024, which the card shows as "2.0 KB".
    r.attachmentBytes = 2048;
    r.attachmentPath = path;
    r.attachmentState = state;
    return r;
}

} // namespace

class TestRoomChatQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensAtTheNewestAndSticks()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        // Far more rows than fit, so the list has to scroll by itself to rest at the newest one.
        view.chat->messages()->setRows(rows(200));
        QTRY_VERIFY(view.restsAtEnd(u"m199"_s));

        // Scrolled up by 300 px, a new message moves nothing.
        view.scrollTo(view.maxExtent() - 300);
        const qreal before = view.offset();
        auto more = rows(201);
        view.chat->messages()->setRows(more);
        // Gives a wrong jump the time to show before the offset is compared.
        view.frames(2);
        QCOMPARE(view.offset(), before);

        // Back at the end, the next one is followed.
        view.scrollTo(view.maxExtent());
        // One row more than the last list, so the newest id is now m201.
        more = rows(202);
        view.chat->messages()->setRows(more);
        QTRY_VERIFY(view.restsAtEnd(u"m201"_s));
    }

    // Delegates are reused as the list scrolls, also for a bubble of the other side: each one
    // then sits at its own side with its own corner.
    void reusedBubblesTakeTheirSide()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.chat->messages()->setRows(rows(200));
        QTRY_VERIFY(view.restsAtEnd(u"m199"_s));
        // Walking up from the end in steps, with a frame drawn at each, makes the list give up
        // delegates and use them for other rows, own and peer's mixed.
        for (qreal at = view.maxExtent(); at > 0; at -= 250) {
            view.scrollTo(at);
            view.frames(1);
        }
        view.scrollTo(0);
        view.frames(1);

        int checked = 0;
        for (int i = 0; i < 200; ++i) {
            const QQuickItem *bubble = view.bubble(u"m"_s + QString::number(i));
            // Rows out of view have no delegate or a hidden one, and there is nothing to measure
            // on them.
            if (!bubble || !bubble->isVisible())
                continue;
            const bool mine = i % 2 == 0;
            const auto *box = bubble->findChild<QQuickItem *>(u"bubbleBox"_s);
            const auto *corner = bubble->findChild<QQuickItem *>(u"bubbleCorner"_s);
            QVERIFY(box && corner);
            // The box is measured in the bubble's coordinates. An own message's box must end at
            // the bubble's right edge, a peer's must start at its left edge, 0.
            const QRectF inBubble = box->mapRectToItem(bubble, QRectF(0, 0, box->width(), box->height()));
            QCOMPARE(mine ? inBubble.right() : inBubble.left(), mine ? bubble->width() : 0.0);
            QCOMPARE(corner->size(), QSizeF(14, 14));
            // The corner is 14 px square and sits at the bottom on the sender's side. For a box
            // 200 px wide that is x = 186 for an own message and 0 for a peer's.
            QCOMPARE(corner->x(), mine ? box->width() - 14 : 0.0);
            QCOMPARE(corner->y(), box->height() - 14);
            ++checked;
        }
        // Without this the case would pass if the loop had skipped all the rows.
        QVERIFY(checked > 0);
    }

    // Long bubbles at the end come out taller than the list estimated, so its end moves after the
    // first jump; a message that arrives before the list has settled there is still followed.
    void followsAMessageThatArrivesWhileSettling()
    {
        // The last 30 rows get a text that wraps, the ones before stay short, so heights guessed
        // from the short rows are too small at the end.
        QList<BubbleRow> list = rows(200);
        for (int i = 170; i < 200; ++i)
            list[i] = row(i, u"A longer message that wraps over several lines of its bubble, "_s.repeated(3));
        bool arrived = false;
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        // Right after a frame that shows the newest bubble short of the end by more than the
        // pinned margin, before anything else runs.
        QObject::connect(&view.window(), &QQuickWindow::frameSwapped, &view.window(), [&] {
            // Waits for the in-between state: the newest bubble exists but the view is more than
            // 64 px short of the end. With an end at 5000, an offset of 4900 counts and 4950 does
            // not.
            if (arrived || !view.bubble(u"m199"_s) || view.offset() >= view.maxExtent() - 64)
                return;
            // Set before the rows change, so the message is appended once however many frames
            // follow.
            arrived = true;
            list.append(row(200));
            view.chat->messages()->setRows(list);
        }, Qt::DirectConnection);
        view.chat->messages()->setRows(list);
        // If the list settled without such a frame the final check would prove nothing, so the
        // case fails here with its own message.
        QTRY_VERIFY2(arrived, "no frame showed the list short of its end: the case was not reached");
        QTRY_VERIFY(view.restsAtEnd(u"m200"_s));
    }

    void focusJumpsOnlyNearTheEnd_data()
    {
        QTest::addColumn<qreal>("above");
        QTest::addColumn<bool>("jumps");
        // The two distances lie on either side of the 64 px margin that counts as near the end.
        QTest::newRow("within 64 px") << qreal(40) << true;
        QTest::newRow("far up") << qreal(400) << false;
    }
    void focusJumpsOnlyNearTheEnd()
    {
        QFETCH(qreal, above);
        QFETCH(bool, jumps);
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.chat->messages()->setRows(rows(100));
        QTRY_VERIFY(view.restsAtEnd(u"m99"_s));
        view.scrollTo(view.maxExtent() - above);
        const qreal before = view.offset();
        // Until the field takes the focus, the list stays where the user left it.
        view.frames(2);
        QCOMPARE(view.offset(), before);
        view.field()->forceActiveFocus();
        // Some frames for the jump to begin or, for the far row, for a wrong one to show.
        view.frames(3);
        if (jumps)
            QTRY_VERIFY(view.restsAtEnd(u"m99"_s));
        else
            QCOMPARE(view.offset(), before);
    }

    // A right press, or a long one, opens the innermost view's menu.
    void menuOfTheInnermostView_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right press") << Qt::RightButton;
        QTest::newRow("long press") << Qt::LeftButton;
    }

    void menuOfTheInnermostView()
    {
        // The same steps for both buttons. With the right button the press opens the menu at once,
        // with the left one the polling below lasts until the hold counts as a long press.
        QFETCH(Qt::MouseButton, button);
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.chat->messages()->setRows(rows(3));
        QTRY_VERIFY(view.bubble(u"m2"_s));
        QQuickItem *box = view.bubble(u"m2"_s)->findChild<QQuickItem *>(u"bubbleBox"_s);
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible() && box->width() > 0);
        // A long press is held until its menu opens.
        QTest::mousePress(&view.window(), button, {}, centreOf(box));
        QTRY_COMPARE(view.dialogs.menus.size(), 1);
        QTest::mouseRelease(&view.window(), button, {}, centreOf(box));
        // Delete is the last entry of a bubble's menu, which tells it from the area's menu checked
        // further down.
        QCOMPARE(view.dialogs.menus.first().last().key, u"delete"_s);
        // Letting go of the button must not open a second menu.
        QCOMPARE(view.dialogs.menus.size(), 1);

        // Below the bubbles, the area's own menu.
        const QPoint empty = view.item(u"timelineArea"_s)->mapToScene(QPointF(320, 380)).toPoint();
        QTest::mousePress(&view.window(), button, {}, empty);
        // The presenter keeps its record, so the second menu makes the count 2.
        QTRY_COMPARE(view.dialogs.menus.size(), 2);
        QTest::mouseRelease(&view.window(), button, {}, empty);
        QCOMPARE(view.dialogs.menus.last().first().key, u"clearHistory"_s);
    }

    void enterSendsAndKeepsFocus()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.field()->forceActiveFocus();
        // The spaces around the text are trimmed for sending: the record below reads "hi" behind
        // the room id.
        typeText(&view.window(), u"  hi  "_s);
        QTest::keyClick(&view.window(), Qt::Key_Return);
        QCOMPARE(view.actions->texts, QStringList{u"room1:hi"_s});
        // The field is emptied and keeps the focus, so the next message can be typed straight
        // away.
        QCOMPARE(view.field()->property("text").toString(), QString());
        QVERIFY(view.field()->hasActiveFocus());
        // Spaces alone stay in the field.
        typeText(&view.window(), u"   "_s);
        QTest::keyClick(&view.window(), Qt::Key_Return);
        // The count still stands at the first message: a text of nothing but spaces is not sent,
        // and the field is not cleared either.
        QCOMPARE(view.actions->texts.size(), 1);
        QCOMPARE(view.field()->property("text").toString(), u"   "_s);
    }

    // Up and Down step between messages, from a message's control or from the message itself,
    // and stop at either end; Tab from a message still reaches its controls.
    void arrowsStepBetweenMessages()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.chat->messages()->setRows(rows(3));
        QTRY_VERIFY(view.item(u"bubble_m2"_s));
        // Looks the bubble up at the time of each call and holds no pointer across key presses
        // that may move the list.
        const auto bubble = [&](int i) { return view.item(u"bubble_m"_s + QString::number(i)); };
        auto *copy = bubble(2)->findChild<QQuickItem *>(u"copyButton"_s);
        QVERIFY(copy);
        // Starts from a control inside the last message and not from the message itself: Up has to
        // go to the message above, not to another control.
        copy->forceActiveFocus();
        QVERIFY(copy->hasActiveFocus());
        QTest::keyClick(&view.window(), Qt::Key_Up);
        QTRY_VERIFY(bubble(1)->hasActiveFocus());
        QTest::keyClick(&view.window(), Qt::Key_Up);
        QTRY_VERIFY(bubble(0)->hasActiveFocus());
        QTest::keyClick(&view.window(), Qt::Key_Up);
        // At the first message a further Up stays put; it must not wrap round or leave the list.
        QVERIFY(bubble(0)->hasActiveFocus());
        QTest::keyClick(&view.window(), Qt::Key_Down);
        QTRY_VERIFY(bubble(1)->hasActiveFocus());
        QTest::keyClick(&view.window(), Qt::Key_Tab);
        // Tab goes into the message's own controls, and from there Down must still lead to the
        // next message.
        QTRY_VERIFY(bubble(1)->findChild<QQuickItem *>(u"copyButton"_s)->hasActiveFocus());
        QTest::keyClick(&view.window(), Qt::Key_Down);
        QTRY_VERIFY(bubble(2)->hasActiveFocus());
        QTest::keyClick(&view.window(), Qt::Key_Down);
        QVERIFY(bubble(2)->hasActiveFocus());
    }

    // A left tap anywhere in the timeline takes the focus from the send field.
    void tapInTheTimelineClearsTheFieldFocus_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("a bubble's text") << u"text"_s;
        QTest::newRow("below the bubbles") << u"below"_s;
    }

    void tapInTheTimelineClearsTheFieldFocus()
    {
        QFETCH(QString, where);
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.chat->messages()->setRows(rows(3));
        QTRY_VERIFY(view.bubble(u"m2"_s));
        // The text is the harder target, since it handles clicks itself for its links and could
        // keep the tap from the timeline.
        QQuickItem *text = view.bubble(u"m2"_s)->findChild<QQuickItem *>(u"bodyText"_s);
        QTRY_VERIFY(text->isVisible() && text->width() > 0);
        QPoint at = centreOf(text);
        if (where == u"below"_s) {
            // Three short bubbles leave the lower part of the list empty.
            QQuickItem *timeline = view.timeline();
            at = timeline->mapToScene(QPointF(timeline->width() / 2, timeline->height() - 40)).toPoint();
            // Makes sure that the point is more than 40 px below the last bubble. In a smaller
            // window the tap might otherwise hit a bubble, and the row would test the same thing
            // as the other one.
            QVERIFY(at.y() > view.bubble(u"m2"_s)->mapToScene(QPointF(0, view.bubble(u"m2"_s)->height())).y() + 40);
        }
        view.field()->forceActiveFocus();
        QVERIFY(view.field()->hasActiveFocus());
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(!view.field()->hasActiveFocus());
    }

    void ctrlVInsertsOnce()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.clipboard->plainText = u"XY"_s;
        view.field()->forceActiveFocus();
        typeText(&view.window(), u"abcd"_s);
        view.field()->setProperty("cursorPosition", 1);
        // Selects "bc", the characters from 1 up to 3, which the paste has to replace.
        QMetaObject::invokeMethod(view.field(), "select", Q_ARG(int, 1), Q_ARG(int, 3));
        QTest::keyClick(&view.window(), Qt::Key_V, Qt::ControlModifier);
        // If the field also ran a paste of its own, the text would not be exactly "aXYd" and the
        // cursor not at 3.
        QCOMPARE(view.field()->property("text").toString(), u"aXYd"_s);
        QCOMPARE(view.field()->property("cursorPosition").toInt(), 3);
    }

    // The toggle's focus ring stands out from both fills: the own messages' is the accent.
    void collapseToggleRingShowsOnBubble_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("peer's") << 1;
        QTest::newRow("own") << 2;
    }

    void collapseToggleRingShowsOnBubble()
    {
        QFETCH(int, index);
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        QStringList lines;
        for (int i = 0; i < 12; ++i)
            lines.append(u"line "_s + QString::number(i));
        // Twelve lines are enough for the text to be collapsed, which is what makes the toggle
        // appear. The index picks the side: 1 is a peer's message, 2 an own one.
        const BubbleRow shown = row(index, lines.join(u'\n'));
        view.chat->messages()->setRows({shown});
        QTRY_VERIFY(view.bubble(shown.messageId));
        QQuickItem *toggle = view.bubble(shown.messageId)->findChild<QQuickItem *>(u"collapseToggle"_s);
        QVERIFY(toggle);
        QQuickItem *ring = toggle->findChild<QQuickItem *>(u"toggleFocus"_s);
        QVERIFY(ring);
        QTRY_VERIFY(toggle->isVisible());
        QVERIFY(!ring->isVisible());
        // Focus with a Tab reason counts as keyboard focus, and that is when the ring is shown.
        toggle->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(ring->isVisible());
        // border is a grouped property of the QML item: it is read as an object first, then its
        // colour from that object.
        const QColor border = ring->property("border").value<QObject *>()->property("color").value<QColor>();
        QVERIFY(border != shown.bubbleColor);
        QCOMPARE(border, shown.linkColor);
    }

    void longTextCollapsesAndExpands()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        QStringList lines;
        for (int i = 0; i < 12; ++i)
            lines.append(u"line "_s + QString::number(i));
        // Twelve lines joined by line breaks, so the length does not depend on wrapping or the
        // width of the bubble.
        const QString body = lines.join(u'\n');
        view.chat->messages()->setRows({row(1, body)});
        QTRY_VERIFY(view.bubble(u"m1"_s));
        QQuickItem *text = view.bubble(u"m1"_s)->findChild<QQuickItem *>(u"bodyText"_s);
        QQuickItem *toggle = view.bubble(u"m1"_s)->findChild<QQuickItem *>(u"collapseToggle"_s);
        QTRY_VERIFY(toggle->isVisible());
        // 0x2026 is the ellipsis character. The collapsed text is really shortened and not just
        // clipped, so it can be seen in the text property.
        QVERIFY(text->property("text").toString().endsWith(QChar(0x2026)));
        QCOMPARE(toggle->property("text").toString(), u"View all"_s);
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, centreOf(toggle));
        QTRY_COMPARE(text->property("text").toString(), body);
        QCOMPARE(toggle->property("text").toString(), u"Show less"_s);
        // The state is kept in the message model under the message's id, not in the delegate,
        // which may be reused for another row.
        QVERIFY(view.chat->messages()->isExpanded(u"m1"_s));
        // The keyboard presses it as a button too.
        toggle->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(toggle->hasActiveFocus());
        QTest::keyClick(&view.window(), Qt::Key_Space);
        QTRY_VERIFY(!view.chat->messages()->isExpanded(u"m1"_s));
        QCOMPARE(toggle->property("text").toString(), u"View all"_s);
    }

    // The links of the shown text are coloured, also after the text of a bubble changes.
    void linksAreColoured()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        // Collects the pieces of text drawn in the link colour. The colouring lies in the layout's
        // extra formats and not in the document's own character formats, so each block's layout is
        // asked. A range with start 4 and length 15 yields the 15 characters from the fifth on.
        const auto colouredRuns = [&] {
            QStringList runs;
            QQuickItem *text = view.bubble(u"m1"_s)->findChild<QQuickItem *>(u"bodyText"_s);
            const QTextDocument *document = text->property("textDocument").value<QQuickTextDocument *>()->textDocument();
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                for (const QTextLayout::FormatRange &range : block.layout()->formats())
                    if (range.format.foreground().color() == row(1).linkColor)
                        runs << block.text().mid(range.start, range.length);
            return runs;
        };
        view.chat->messages()->setRows({row(1, u"see www.example.com now"_s)});
        QTRY_VERIFY(view.bubble(u"m1"_s));
        QTRY_COMPARE(colouredRuns(), QStringList{u"www.example.com"_s});
        // The same id with a new text, so the bubble stays and its colouring has to be redone: the
        // link now starts at position 0, where it was 4 before.
        view.chat->messages()->setRows({row(1, u"https://a.example/x and more text"_s)});
        QTRY_COMPARE(colouredRuns(), QStringList{u"https://a.example/x"_s});
    }

    void linkClickOpensThroughTheOpener()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.chat->messages()->setRows({row(1, u"www.example.com"_s)});
        QTRY_VERIFY(view.bubble(u"m1"_s));
        QQuickItem *text = view.bubble(u"m1"_s)->findChild<QQuickItem *>(u"bodyText"_s);
        QTRY_VERIFY(text->isVisible() && text->width() > 0);
        // The body is nothing but the link, so a point 10 px from the left at half height is on
        // it.
        const QPoint at = text->mapToScene(QPointF(10, text->height() / 2)).toPoint();
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(view.opener->opened, QList<QUrl>{QUrl(u"https://www.example.com"_s)});
    }

    // Tab and Shift+Tab step through a text's links, ringed, before the focus moves on;
    // Return opens the current one through the opener; a text without links takes no Tab.
    void keyboardStepsThroughLinks()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        // A text without links beside one with two, to compare which of them stops Tab.
        view.chat->messages()->setRows({row(1, u"plain words"_s), row(2, u"a www.one.example b www.two.example"_s)});
        QTRY_VERIFY(view.bubble(u"m2"_s));
        QQuickItem *plain = view.bubble(u"m1"_s)->findChild<QQuickItem *>(u"bodyText"_s);
        QQuickItem *text = view.bubble(u"m2"_s)->findChild<QQuickItem *>(u"bodyText"_s);
        QQuickItem *ring = text->findChild<QQuickItem *>(u"linkFocus"_s);
        QVERIFY(plain && text && ring);
        QVERIFY(!plain->activeFocusOnTab());
        QVERIFY(text->activeFocusOnTab());
        QVERIFY(!ring->isVisible());

        text->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(ring->isVisible());
        // The ring's position is how this case tells the links apart: it is compared with this one
        // after each move.
        const QPointF first = ring->position();
        QTest::keyClick(&view.window(), Qt::Key_Tab);
        // The first Tab stays inside the text and moves from the first link to the second.
        QVERIFY(text->hasActiveFocus());
        QTRY_VERIFY(ring->position() != first);
        QTest::keyClick(&view.window(), Qt::Key_Return);
        QTRY_COMPARE(view.opener->opened, QList<QUrl>{QUrl(u"https://www.two.example"_s)});
        QTest::keyClick(&view.window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(text->hasActiveFocus());
        // Space opens the current link just as Return did. Back at the first link, it must be that
        // one which is opened.
        QTest::keyClick(&view.window(), Qt::Key_Space);
        QTRY_COMPARE(view.opener->opened.size(), 2);
        QCOMPARE(view.opener->opened.last(), QUrl(u"https://www.one.example"_s));
        // From the first link there is nothing further back in this text, so Shift+Tab leaves it
        // and the ring goes with the focus.
        QTest::keyClick(&view.window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(!text->hasActiveFocus());
        QVERIFY(!ring->isVisible());

        // Entered backwards, the last link is the current one, and Tab past it moves on.
        text->forceActiveFocus(Qt::BacktabFocusReason);
        QTRY_VERIFY(ring->isVisible());
        // Coming in with Shift+Tab must not start at the first link, or the user would skip the
        // second one.
        QVERIFY(ring->position() != first);
        QTest::keyClick(&view.window(), Qt::Key_Tab);
        QTRY_VERIFY(!text->hasActiveFocus());
    }

    void markupShowsLiterally()
    {
        // A listener on this machine, on a port the system picks, that would see a request if the
        // pane loaded the image.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // An image tag that points to the listener. Shown as rich text it would be fetched, shown
        // as plain text it is just characters.
        const QString body = u"<img src=\"http://127.0.0.1:"_s + QString::number(server.serverPort()) + u"/\">"_s;
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.chat->messages()->setRows({row(1, body)});
        QTRY_VERIFY(view.bubble(u"m1"_s));
        QQuickItem *text = view.bubble(u"m1"_s)->findChild<QQuickItem *>(u"bodyText"_s);
        // The text is compared with its tag and quotes, so nothing was taken out or escaped on the
        // way.
        QCOMPARE(text->property("text").toString(), body);
        // Time to draw the text, and with it the chance for a load to start.
        view.frames(3);
        QVERIFY(!server.hasPendingConnections());
        QVERIFY(!server.waitForNewConnection(0));
    }

    // A drag over the pane shows the overlay; leaving or dropping hides it, and a drop asks to
    // send what it carried.
    void dragShowsAndHidesTheOverlay()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"notes.txt"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello");
        // Closed before the drag begins, so the file has its content when the drop reads it.
        f.close();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QQuickItem *overlay = view.item(u"dropOverlay"_s);
        QVERIFY(overlay);
        QVERIFY(!overlay->isVisible());
        const QPoint at(320, 300);
        // Enters at the point where the platform plugin would report a drag to the window, so the
        // whole path through Qt Quick is covered.
        QWindowSystemInterface::handleDrag(&view.window(), &mime, at, Qt::CopyAction, Qt::LeftButton, {});
        QTRY_VERIFY(overlay->isVisible());
        // Null data means that the drag has left the window. No confirmation may come of it.
        QWindowSystemInterface::handleDrag(&view.window(), nullptr, at, Qt::CopyAction, Qt::LeftButton, {});
        QTRY_VERIFY(!overlay->isVisible());
        QVERIFY(view.dialogs.confirms.isEmpty());

        // The drag has to enter again before the drop, since the step above ended it.
        QWindowSystemInterface::handleDrag(&view.window(), &mime, at, Qt::CopyAction, Qt::LeftButton, {});
        QTRY_VERIFY(overlay->isVisible());
        QWindowSystemInterface::handleDrop(&view.window(), &mime, at, Qt::CopyAction, Qt::LeftButton, {});
        QTRY_VERIFY(!overlay->isVisible());
        QTRY_COMPARE(view.dialogs.confirms.size(), 1);
        // The confirmation lists the file's name without its directory.
        QCOMPARE(view.dialogs.confirms.first().details, u"notes.txt"_s);
    }

    // The header's commands open the room's device list and its invitation.
    void headerOpensTheDeviceListAndTheInvite()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.actions->invite = InviteDialogContent{u"varnesk://join?room=room1"_s, u"https://192.168.1.5:53317"_s,
                                                   u"192.168.1.5:53317"_s};
        // Without a room the device list and invitation commands are disabled, so the room comes
        // first.
        view.chat->header()->applyRoom(ownedRoom());
        QTRY_COMPARE(view.item(u"roomTitle"_s)->property("text").toString(), u"Desk"_s);
        QCOMPARE(view.item(u"badgeLetter"_s)->property("text").toString(), u"D"_s);

        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, centreOf(view.item(u"command_deviceList"_s)));
        QTRY_VERIFY(view.item(u"roomDeviceList"_s) && view.item(u"roomDeviceList"_s)->isVisible());
        QCOMPARE(view.item(u"roomDeviceList"_s)->property("roomId").toString(), u"room1"_s);
        // The list has to be closed and gone before the header underneath can be clicked again.
        QTest::keyClick(&view.window(), Qt::Key_Escape);
        QTRY_VERIFY(!view.item(u"roomDeviceList"_s));

        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, centreOf(view.item(u"command_invite"_s)));
        QTRY_VERIFY(view.item(u"inviteQr"_s) && view.item(u"inviteQr"_s)->isVisible());
        // The code encodes the invitation link, while the line of text next to it shows the
        // address.
        QCOMPARE(view.item(u"inviteQr"_s)->property("text").toString(), u"varnesk://join?room=room1"_s);
        QCOMPARE(view.item(u"inviteFact"_s)->property("text").toString(), u"192.168.1.5:53317"_s);
        QCOMPARE(view.actions->invitesAsked, QStringList{u"room1"_s});
    }

    // A bubble's attachment is its card: a tap on a file to fetch starts the download, and a
    // right press on a card with a file opens the card's menu, not the bubble's.
    void attachmentCardActs()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        QStringList downloads;
        // The outer lambda is an ordinary function: it records the call and returns a task made by
        // an inner coroutine that captures nothing. If the outer one were the coroutine, its
        // captures would have to live as long as the task.
        view.actions->cards->onDownload = [&downloads](QString attachmentId, QString roomId) -> QCoro::Task<void> {
            downloads.append(roomId + u':' + attachmentId);
            return []() -> QCoro::Task<void> { co_return; }();
        };
        QTemporaryDir dir;
        const QString path = dir.filePath(u"report.pdf"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'x'));
        f.close();
        // Two files in the same state that differ in the path: the first has none here and is to
        // be fetched, the second exists on disk. That alone separates the card lines and menus
        // checked below.
        view.chat->messages()->setRows({withAttachment(1, u"movie.bin"_s, QString(), u"ready"_s),
                                        withAttachment(2, u"report.pdf"_s, path, u"ready"_s)});
        QTRY_VERIFY(view.bubble(u"m1"_s) && view.bubble(u"m2"_s));
        QQuickItem *remote = view.bubble(u"m1"_s)->findChild<QQuickItem *>(u"attachmentCard"_s);
        QQuickItem *local = view.bubble(u"m2"_s)->findChild<QQuickItem *>(u"attachmentCard"_s);
        QVERIFY(remote && local);
        QTRY_VERIFY(remote->isVisible() && remote->width() > 0 && local->width() > 0);
        QObject *remoteModel = remote->property("model").value<QObject *>();
        // 2048 bytes make 2.0 KB. The words behind it follow from the missing path: at the host,
        // but not here yet.
        QCOMPARE(remoteModel->property("secondLine").toString(), u"2.0 KB · Arrived at host"_s);
        QCOMPARE(local->property("model").value<QObject *>()->property("secondLine").toString(),
                 u"2.0 KB · Received"_s);

        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, centreOf(remote));
        QTRY_COMPARE(downloads, QStringList{u"room1:a1"_s});

        QTest::mousePress(&view.window(), Qt::RightButton, {}, centreOf(local));
        QTest::mouseRelease(&view.window(), Qt::RightButton, {}, centreOf(local));
        QTRY_COMPARE(view.dialogs.menus.size(), 1);
        // One entry, which belongs to the card. The bubble's own menu would bring its delete item.
        QCOMPARE(view.dialogs.menus.first().size(), 1);
        QCOMPARE(view.dialogs.menus.first().first().key, u"revealInFolder"_s);

        // Without a local file the card has no menu: the bubble's opens.
        QTest::mousePress(&view.window(), Qt::RightButton, {}, centreOf(remote));
        QTest::mouseRelease(&view.window(), Qt::RightButton, {}, centreOf(remote));
        QTRY_COMPARE(view.dialogs.menus.size(), 2);
        QCOMPARE(view.dialogs.menus.last().last().key, u"delete"_s);
    }

    // Each kind of row has its own delegate: a text row makes no attachment card, a file row no
    // text, and a row of both the text above the card. Rows of every kind scroll past, so a
    // pooled delegate of one kind would show if it served another.
    void eachKindHasItsOwnDelegate_data()
    {
        QTest::addColumn<BubbleRow::Kind>("kind");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("card");
        QTest::newRow("text") << BubbleRow::Kind::Text << true << false;
        QTest::newRow("file") << BubbleRow::Kind::File << false << true;
        QTest::newRow("text above file") << BubbleRow::Kind::TextAndFile << true << true;
    }
    void eachKindHasItsOwnDelegate()
    {
        QFETCH(BubbleRow::Kind, kind);
        QFETCH(bool, text);
        QFETCH(bool, card);
        // The order matters: row i gets kinds[i % 3], and the checking loop further down finds the
        // rows of one kind by the same rule.
        const QList<BubbleRow::Kind> kinds{BubbleRow::Kind::Text, BubbleRow::Kind::File, BubbleRow::Kind::TextAndFile};
        QList<BubbleRow> list;
        for (int i = 0; i < 150; ++i) {
            const BubbleRow::Kind k = kinds[i % 3];
            if (k == BubbleRow::Kind::Text) {
                list.append(row(i));
                continue;
            }
            // Makes a pure file row. For a row of both, the text and the kind are set over it just
            // below.
            BubbleRow r = withAttachment(i, u"notes.txt"_s, QString(), u"ready"_s);
            if (k == BubbleRow::Kind::TextAndFile) {
                r.body = u"Message number "_s + QString::number(i);
                r.kind = k;
            }
            list.append(r);
        }
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.chat->messages()->setRows(list);
        QTRY_VERIFY(view.restsAtEnd(u"m149"_s));

        int checked = 0;
        // The walk must end exactly at the top. From 600 it visits 600, 350 and 100, then -150,
        // which is raised to 0; the next value, -400, ends the loop.
        for (qreal at = view.maxExtent(); at > -250; at -= 250) {
            view.scrollTo(qMax(at, qreal(0)));
            view.frames(1);
            // Starts at the kind's place in the list and steps by three: for files that is 1, 4, 7
            // and so on.
            for (int i = int(kinds.indexOf(kind)); i < 150; i += 3) {
                QQuickItem *bubble = view.rowItem(i);
                if (!bubble)
                    continue;
                // A reused delegate must have taken over the id of its new row.
                QCOMPARE(bubble->objectName(), u"bubble_m"_s + QString::number(i));
                const auto *body = bubble->findChild<QQuickItem *>(u"bodyText"_s);
                const auto *attachment = bubble->findChild<QQuickItem *>(u"attachmentCard"_s);
                // Existence is checked and not visibility: a delegate of another kind with its
                // unused part hidden would fail here.
                QCOMPARE(body != nullptr, text);
                QCOMPARE(attachment != nullptr, card);
                // In a row of both, the lower edge of the text must not reach below the upper edge
                // of the card. Both are measured in the bubble's coordinates.
                if (body && attachment)
                    QVERIFY(body->mapToItem(bubble, QPointF(0, body->height())).y()
                            <= attachment->mapToItem(bubble, QPointF(0, 0)).y());
                ++checked;
            }
        }
        // Guards against a walk that met no row of this kind and so compared nothing.
        QVERIFY(checked > 0);
    }

    // A message whose files are written after it turns from a text row into a file row: the
    // list makes it again, with its card.
    void aRowThatGainsAFileShowsItsCard()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        BubbleRow r = row(1);
        // Cleared after row(), which would have put its default text in. The result is a text row
        // with no text yet.
        r.body.clear();
        view.chat->messages()->setRows({row(0), r});
        QTRY_VERIFY(view.rowItem(1));
        QCOMPARE(view.rowItem(1)->objectName(), u"bubble_m1"_s);
        QVERIFY(!view.rowItem(1)->findChild<QQuickItem *>(u"attachmentCard"_s));
        // The same id with another kind. A changed value would be enough for the delegate to stay,
        // a changed kind needs a new one.
        view.chat->messages()->setRows({row(0), withAttachment(1, u"notes.txt"_s, QString(), u"ready"_s)});
        // The item is fetched again on each try, since the old one is replaced and a kept pointer
        // could dangle.
        QTRY_VERIFY(view.rowItem(1) && view.rowItem(1)->findChild<QQuickItem *>(u"attachmentCard"_s));
        QCOMPARE(view.rowItem(1)->objectName(), u"bubble_m1"_s);
        // With no text in the message, a screen reader gets the file's name.
        QCOMPARE(view.rowItem(1)->property("accessibleName").toString(), u"notes.txt"_s);
    }

    void sendBarHasTheScreenshotButton()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        // The button has to be visible and 36 px wide, and its right edge may not pass the left
        // edge of the field.
        QQuickItem *button = view.item(u"screenshotButton"_s);
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->width(), 36.0);
        // Left of the field, inside the bar.
        QVERIFY(button->mapToScene(QPointF(button->width(), 0)).x() <= view.field()->mapToScene(QPointF(0, 0)).x());
    }

    // Run by scripts/screens.d/chat.sh: grabs for review.
    void screens_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << u"light"_s;
        QTest::newRow("dark") << u"dark"_s;
    }
    void screens()
    {
        QFETCH(QString, theme);
        // In an ordinary run the variable is not set and the case is skipped, so no pictures are
        // written.
        const QString dir = qEnvironmentVariable("VARNESK_SCREENS_DIR");
        if (dir.isEmpty())
            QSKIP("VARNESK_SCREENS_DIR is not set");
        const bool dark = theme == u"dark"_s;
        // A room of another device, shown first. The owned one replaces it near the end.
        ChatRoomInput joined;
        joined.room = RoomState{};
        joined.room->roomId = u"room1"_s;
        joined.room->name = u"Stored"_s;
        joined.room->ownerOnline = true;
        joined.room->ownerAlias = u"Kitchen laptop"_s;
        joined.room->ownerIp = u"192.168.1.20"_s;
        joined.deviceCount = 3;
        joined.localIp = u"192.168.1.5"_s;
        joined.localAlias = u"Desk"_s;
        ChatRoomInput owned = ownedRoom();
        RoomSummary summary;
        summary.roomId = u"room1"_s;
        summary.isOwner = true;
        Device local;
        // The same fingerprint as the first member row below, so the local device can be matched
        // with its entry in the device list.
        local.fingerprint = u"ME"_s;
        local.alias = u"Desk"_s;
        local.ip = u"192.168.1.5"_s;
        local.deviceType = DeviceType::desktop;
        // The room sits in a provider of its own, so that scope.set can later exchange it under
        // the open view. It is declared before the scope because the override refers to it.
        const StateProvider<ChatRoomInput> room(u"screensRoom"_s, joined);
        ProviderContainer scope(
            {chatRoomInput(u"room1"_s).overrideWith([&room](Ref ref) { return ref.watch(room); }),
             chatTimelineInput(u"room1"_s).overrideWithValue(ChatTimelineSource::fixedList(AsyncValue<QList<RoomMessageState>>::data({}))),
             roomSummariesInput.overrideWithValue(RoomSummaryList::data({summary})),
             roomsFeedInput.overrideWith([](Ref ref) { return listRoomsFeed(ref, roomSummariesInput); }),
             roomMembersFeedInput(u"room1"_s).overrideWith(
                 [](Ref ref) { return listMembersFeed(ref, roomMemberRowsInput(u"room1"_s)); }),
             roomMemberRowsInput(u"room1"_s).overrideWithValue(MemberRowList::data(
                 {{u"ME"_s, u"Desk"_s, true, MemberPresence::online},
                  {u"B"_s, u"Kitchen laptop"_s, false, MemberPresence::online},
                  {u"C"_s, u"Phone"_s, false, MemberPresence::offline}})),
             localDeviceProvider.overrideWithValue(AsyncValue<Device>::data(local)),
             nearbyDevicesProvider.overrideWithValue(AsyncValue<QList<Device>>::data({}))});
        // The scope is declared before the view and so outlives it. This view shows its dialogs
        // for real, since they are to be in the pictures.
        ChatView view(true, theme, &scope);
        QVERIFY2(view.ready(), qPrintable(view.error()));
        // Lets two frames pass so that the latest change is drawn, then grabs the window. Given an
        // area, it keeps just that part. The file name joins the name and the theme, for instance
        // chat-empty-light.png.
        const auto save = [&](const QString &name, QRect area = {}) {
            view.frames(2);
            QImage shot = view.window().grabWindow();
            if (!area.isNull())
                shot = shot.copy(area);
            QVERIFY(shot.save(dir + u"/chat-"_s + name + u'-' + theme + u".png"_s));
        };

        // An empty room first.
        QTRY_VERIFY(view.item(u"emptyChat"_s) && view.item(u"emptyChat"_s)->isVisible());
        save(u"empty"_s);

        QTemporaryDir files;
        // A small gradient in place of a photo. Red runs from 40 to 40 + 479 * 200 / 480 = 239
        // from left to right, green from 90 to 209 from top to bottom.
        QImage picture(480, 320, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(40 + x * 200 / 480, 90 + y * 120 / 320, 160));
        const QString photo = files.filePath(u"sunset.png"_s);
        QVERIFY(picture.save(photo));
        const QString report = files.filePath(u"report.pdf"_s);
        {
            // The braces close the file here, so that its size on disk is right when attach reads
            // it.
            QFile f(report);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(183000, 'x'));
        }
        QStringList lines;
        for (int i = 0; i < 10; ++i)
            lines.append(u"A long message, line "_s + QString::number(i + 1));
        QList<BubbleRow> list;
        // Sets the colours again for the theme of this run. It has to come after the side and
        // imageOnly are set, as both go into the choice.
        const auto look = [&](BubbleRow &r) {
            const BubbleLook l = bubbleLook(r.isMine, r.imageOnly, dark);
            r.bubbleColor = l.bubble;
            r.textColor = l.text;
            r.secondaryColor = l.secondary;
            r.linkColor = l.link;
        };
        const auto add = [&](bool mine, const QString &body, const QString &status = {}, bool failed = false) {
            // The list's size is the next number, so ids follow the order of the calls. The side
            // that row() derived from the number is overwritten right after, so the conversation
            // need not alternate.
            BubbleRow r = row(int(list.size()), body);
            r.isMine = mine;
            r.sender = mine ? QString() : u"Kitchen laptop"_s;
            r.status = status;
            r.failed = failed;
            // A resend is offered for an own message that failed, not for a peer's.
            r.canResend = failed && mine;
            look(r);
            list.append(r);
        };
        const auto attach = [&](bool mine, const QString &name, const QString &path, const QString &state, bool imageOnly) {
            BubbleRow r = withAttachment(int(list.size()), name, path, state);
            r.isMine = mine;
            r.sender = mine ? QString() : u"Kitchen laptop"_s;
            r.imageOnly = imageOnly;
            // A file on disk gives its true size. One without a path cannot, so it gets a made-up
            // one.
            r.attachmentBytes = QFileInfo(path).exists() ? QFileInfo(path).size() : 2400000;
            look(r);
            list.append(r);
        };
        add(false, u"Hi! Did the photos arrive?"_s);
        add(true, u"Yes, all of them. The album is at www.example.com/album."_s);
        // Third in the list and therefore row 2, the one scrollToRow goes to for the picture of
        // the cards.
        attach(false, u"sunset.png"_s, photo, u"ready"_s, true);
        attach(false, u"holiday.zip"_s, QString(), u"ready"_s, false);
        attach(true, u"report.pdf"_s, report, u"ready"_s, false);
        add(false, lines.join(u'\n'));
        add(true, u"On my way"_s, u"Sending…"_s);
        add(true, u"This one did not go out"_s, u"Failed to send"_s, true);
        view.chat->messages()->setRows(list);
        // Eight messages have been added, so the newest is m7.
        QTRY_VERIFY(view.restsAtEnd(u"m7"_s));
        save(u"joined"_s);
        save(u"header-joined"_s, QRect(0, 0, 640, 53));
        // The cards from the photo on.
        view.scrollToRow(2);
        save(u"attachments"_s);
        view.scrollTo(view.maxExtent());

        // The presenter that belongs to this view, which keeps a dialog open until it is answered
        // here.
        DialogPresenter *dialogs = DialogPresenter::of(view.chat);
        const QPoint bubbleAt = centreOf(view.bubble(u"m1"_s)->findChild<QQuickItem *>(u"bubbleBox"_s));
        view.chat->messageActions()->openBubbleMenu(u"m1"_s, bubbleAt.x(), bubbleAt.y());
        QTRY_COMPARE(dialogs->kind(), u"menu"_s);
        save(u"bubble-menu"_s);
        // An empty answer closes the menu without a choice. The wait behind it keeps the next menu
        // from being opened while this one is still there.
        dialogs->answerMenu(QString());
        QTRY_COMPARE(dialogs->kind(), QString());
        view.chat->messageActions()->openBackgroundMenu(200, 150);
        QTRY_COMPARE(dialogs->kind(), u"menu"_s);
        save(u"background-menu"_s);
        dialogs->answerMenu(QString());
        QTRY_COMPARE(dialogs->kind(), QString());

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(report)});
        // The drag is left hanging over the window while the picture is taken, then ended without
        // a drop, so no confirmation follows.
        QWindowSystemInterface::handleDrag(&view.window(), &mime, QPoint(320, 300), Qt::CopyAction, Qt::LeftButton, {});
        QTRY_VERIFY(view.item(u"dropOverlay"_s)->isVisible());
        save(u"drop-overlay"_s);
        QWindowSystemInterface::handleDrag(&view.window(), nullptr, QPoint(320, 300), Qt::CopyAction, Qt::LeftButton, {});
        QTRY_VERIFY(!view.item(u"dropOverlay"_s)->isVisible());

        QStringList paths;
        // Six files of 1000 to 6000 bytes, for a confirmation with several names and different
        // sizes.
        for (int i = 1; i <= 6; ++i) {
            paths.append(files.filePath(u"photo-"_s + QString::number(i) + u".jpg"_s));
            QFile f(paths.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1000 * i, 'x'));
        }
        // The task is kept and not awaited yet, since it cannot end before the dialog has been
        // answered.
        auto confirming = view.chat->composer()->confirmAndSendFiles(paths);
        QTRY_VERIFY(view.item(u"presentedDetails"_s) && view.item(u"presentedDetails"_s)->isVisible());
        save(u"send-confirm"_s);
        // Cancelled, so nothing is sent. Awaiting the task then makes sure that the flow has
        // finished before the room changes.
        dialogs->answerConfirm(false);
        test::awaitResult(std::move(confirming));

        // Takes the place of the joined room in the running view. The title turning to the local
        // alias shows that the header has followed.
        scope.set(room, owned);
        QTRY_COMPARE(view.item(u"roomTitle"_s)->property("text").toString(), u"Desk"_s);
        save(u"header-owned"_s, QRect(0, 0, 640, 53));
        view.chat->header()->run(RoomCommandListModel::Command::DeviceList);
        QTRY_VERIFY(view.item(u"roomDeviceList"_s) && view.item(u"roomDeviceList"_s)->isVisible());
        // The picture waits for the button of the last member row, so that the list is complete in
        // it. Removing a member belongs to an owned room, which is why the room was exchanged
        // first.
        QTRY_VERIFY(view.item(u"removeButton_C"_s));
        save(u"device-list"_s);
    }

    void emptyRoomShowsThePlaceholder()
    {
        ChatView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        QTRY_VERIFY(view.item(u"emptyChat"_s)->isVisible());
        // A single message is enough to replace the placeholder.
        view.chat->messages()->setRows(rows(1));
        QTRY_VERIFY(!view.item(u"emptyChat"_s)->isVisible());
    }
};

QTEST_MAIN(TestRoomChatQml)
#include "tst_roomchatqml.moc"
