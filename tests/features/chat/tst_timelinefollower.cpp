/*
 * Drives a TimelineFollower through scripted view events and checks when it asks the list to jump
 * to its end. A table row holds the steps and the results expected after the last one: the number
 * of jumps, whether the list is pinned and whether older rows were asked for. decides() turns each
 * step into calls and plays the view by moving contentY on a jump, so the answer to one step
 * shapes the next. It runs the event loop after each step because follows are queued; the second
 * test holds that back to see several changes merged into one.
 */
#include "features/chat/timelinefollower.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// One thing the list view reports, with its value where it has one.
struct Step
{
    // The geometry steps, rows, key, more and holdTop read value; the others ignore it and may
    // leave it out. A more of 0 means that nothing older is left to read.
    enum Op { rows, contentHeight, contentY, height, moveStart, moveEnd, hold, release, rowsChanged, focus, settle, key, more, holdTop, rowsComing };
    Op op;
    qreal value = 0;
};

using Steps = QList<Step>;

// Rows and a height that stand far past the 500 px of the view.
const Steps filled{{Step::contentHeight, 2000}, {Step::rows, 20}};
// The user drags the list to near its top and lets go.
const Steps scrolledUp{{Step::moveStart}, {Step::contentY, 100}, {Step::moveEnd}};

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestTimelineFollower : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decides_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<int>("jumps");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("older");
        // The height alone brings no jump, as the last row of the table shows, so the one counted
        // here comes once there are rows.
        QTest::newRow("the first rows jump to the end") << filled << 1 << true << false;
        QTest::newRow("rows that fit hold the end without a jump")
            << Steps{{Step::contentHeight, 300}, {Step::rows, 3}} << 0 << true << false;
        // The two added steps each get their own run of the event loop, yet a total of 2 leaves
        // one jump for the pair.
        QTest::newRow("a new row while at the end follows it")
            << filled + Steps{{Step::contentHeight, 2100}, {Step::rows, 21}} << 2 << true << false;
        QTest::newRow("the layout moving the end after a jump is followed")
            << filled + Steps{{Step::contentHeight, 2400}} << 2 << true << false;
        QTest::newRow("a new row after scrolling up stays put")
            << filled + scrolledUp + Steps{{Step::contentHeight, 2100}, {Step::rows, 21}} << 1 << false << true;
        QTest::newRow("nothing jumps while the user drags")
            << filled + Steps{{Step::moveStart}, {Step::contentHeight, 2100}, {Step::rows, 21}} << 1 << true << false;
        QTest::newRow("nothing jumps while the scroll bar is held")
            << filled + Steps{{Step::hold}, {Step::contentHeight, 2100}, {Step::rows, 21}} << 1 << true << false;
        // 900 is too far from the end to stay pinned and too far from the top to ask for older
        // rows, unlike the 100 of scrolledUp.
        QTest::newRow("the scroll bar let go far up unpins")
            << filled + Steps{{Step::hold}, {Step::contentY, 900}, {Step::release}} << 1 << false << false;
        QTest::newRow("a change in place at the end follows")
            << filled + Steps{{Step::moveStart}, {Step::moveEnd}, {Step::contentHeight, 2050}, {Step::rowsChanged}}
            << 2 << true << false;
        QTest::newRow("a change in place far up stays put")
            << filled + scrolledUp + Steps{{Step::contentHeight, 2050}, {Step::rowsChanged}} << 1 << false << true;
        QTest::newRow("focus at the end brings it back once settled")
            << filled + Steps{{Step::moveStart}, {Step::moveEnd}, {Step::focus}, {Step::contentHeight, 2300}, {Step::settle}}
            << 2 << true << false;
        QTest::newRow("focus far up leaves the list")
            << filled + scrolledUp + Steps{{Step::focus}, {Step::settle}} << 1 << false << true;
        // older is true because the spy covers the whole run, and the scroll in the first room had
        // already asked.
        QTest::newRow("another room starts pinned again")
            << filled + scrolledUp + Steps{{Step::key, 2}} << 1 << true << true;
        QTest::newRow("no older page is read once at the start")
            << filled + Steps{{Step::more, 0}} + scrolledUp << 1 << false << false;
        QTest::newRow("no older page is read while rows above are placed")
            << filled + Steps{{Step::holdTop, 1}} + scrolledUp << 1 << false << false;
        QTest::newRow("rows coming to a list held at its end go there before the view counts them")
            << filled + Steps{{Step::rowsComing}} << 2 << true << false;
        // Without margins the end of 2000 px in a 500 px view lies at 1500, so 1480 still counts
        // as near: the pin stays, but no jump is made ahead of the count.
        QTest::newRow("rows coming to a list moved near its end leave it for the count to decide")
            << filled + Steps{{Step::moveStart}, {Step::contentY, 1480}, {Step::moveEnd}, {Step::rowsComing}} << 1 << true
            << false;
        QTest::newRow("rows coming after scrolling up leave the list")
            << filled + scrolledUp + Steps{{Step::rowsComing}} << 1 << false << true;
        // 100 is as near the top as in scrolledUp, but no jump has placed the list yet, so the
        // offset must not ask for older rows.
        QTest::newRow("no older page is read before the list stood at its end")
            << Steps{{Step::contentHeight, 2000}, {Step::contentY, 100}} << 0 << true << false;
    }
    void decides()
    {
        QFETCH(Steps, steps);
        QFETCH(int, jumps);
        QFETCH(bool, pinned);
        QFETCH(bool, older);
        TimelineFollower follower;
        follower.setKey(u"room1"_s);
        follower.setHeight(500);
        follower.setTopMargin(12);
        follower.setBottomMargin(12);
        // A list resting at its top stands at minus its top margin.
        follower.setContentY(-12);
        // Older rows are there to be read unless a step says otherwise; without this no row could
        // expect older to be true.
        follower.setAtStart(false);
        // As the view answers: its end laid out, then the offset the extent makes.
        int jumped = 0;
        // The connection is direct, so contentY changes inside the emit and the follower knows the
        // list's new place before the step is over.
        connect(&follower, &TimelineFollower::jumpRequested, &follower, [&] {
            ++jumped;
            follower.setContentY(follower.originY() - follower.topMargin() + follower.maxExtent());
        });
        QSignalSpy wanted(&follower, &TimelineFollower::olderWanted);
        for (const Step &step : std::as_const(steps)) {
            switch (step.op) {
            case Step::rows: follower.setCount(int(step.value)); break;
            case Step::contentHeight: follower.setContentHeight(step.value); break;
            case Step::contentY: follower.setContentY(step.value); break;
            case Step::height: follower.setHeight(step.value); break;
            case Step::moveStart:
                // The flag changes before the call, the order in which a Flickable reports them.
                follower.setMoving(true);
                follower.movementStarted();
                break;
            case Step::moveEnd:
                follower.setMoving(false);
                follower.movementEnded();
                break;
            case Step::hold: follower.setHeld(true); break;
            case Step::release: follower.setHeld(false); break;
            case Step::rowsChanged: follower.rowsChanged(); break;
            case Step::focus: follower.focusEntered(); break;
            case Step::settle: follower.focusSettled(); break;
            case Step::key: follower.setKey(u"room"_s + QString::number(int(step.value))); break;
            case Step::more: follower.setAtStart(step.value == 0); break;
            case Step::holdTop: follower.setHoldingTop(step.value != 0); break;
            case Step::rowsComing: follower.takePin(); break;
            }
            // The follows a step queued run before the next.
            QCoreApplication::processEvents();
        }
        QCOMPARE(jumped, jumps);
        QCOMPARE(follower.pinned(), pinned);
        QCOMPARE(!wanted.isEmpty(), older);
    }

    // However many changes come before the view lays out, one follow answers them.
    void changesInOneTurnFollowOnce()
    {
        TimelineFollower follower;
        follower.setHeight(500);
        QSignalSpy jumps(&follower, &TimelineFollower::jumpRequested);
        follower.setContentHeight(2000);
        follower.setCount(20);
        follower.setCount(21);
        follower.rowsChanged();
        // The setters emit nothing themselves; the follow waits for the event loop, which first
        // runs in the next check.
        QVERIFY(jumps.isEmpty());
        QTRY_COMPARE(jumps.count(), 1);
        // No margins are set here, so the extent is 2000 - 500 = 1500.
        QCOMPARE(follower.maxExtent(), qreal(1500));
        // No slot moves contentY in this test, so the follower has to count as held and positioned
        // from the request alone.
        QVERIFY(follower.heldAtEnd());
        QVERIFY(follower.positioned());
    }
};

QTEST_MAIN(TestTimelineFollower)
#include "tst_timelinefollower.moc"
