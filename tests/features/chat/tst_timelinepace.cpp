/*
 * Checks how TimelinePace decides when a waiting step may be drawn, when the feed may be read
 * again and whether writes amount to a flood. A row is a script of timed events that paces() plays
 * in order on one object, so earlier events set the interval on which later answers depend. That
 * interval starts at 100 ms, doubles when a step is drawn with more coming and stops at 400; reads
 * wait half of it while writes go on. The times come from the rows, so nothing here waits on a
 * clock.
 */
#include "features/chat/timelinepace.h"

#include <QtTest>

using namespace varnesk;

namespace {

// One thing the feed tells the pace, at a time on the test's clock, and what the pace answers.
struct Event
{
    enum Op { ready, holds, applied, readDone, reads, flooding };
    Op op;
    // Milliseconds, not falling within a row.
    qint64 at;
    bool moreComing = false; // holds, applied
    // A running total, not the number since the last event: 9 followed by 9 means that nothing was
    // written in between.
    qint64 writes = 0;       // readDone, reads, flooding
    bool answer = false;     // holds, reads, flooding
};

using Events = QList<Event>;

constexpr int frame = 16;
constexpr int burst = 100;
constexpr int longest = 400;

// Steps of a flood made ready at the times given, each drawn a frame later with more coming.
Events drawnAt(const QList<qint64> &times)
{
    // Times 0 and 120 give draws at 16 and 136, both with more coming, which takes the interval
    // from 100 through 200 to 400.
    Events out;
    for (qint64 t : times)
        out << Event{Event::ready, t} << Event{Event::applied, t + frame, true};
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Events)

class TestTimelinePace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paces_data()
    {
        QTest::addColumn<Events>("events");
        QTest::addColumn<int>("interval");
        QTest::newRow("a step after a quiet spell is drawn at once")
            << Events{{Event::ready, 1000}, {Event::holds, 1016, false, 0, false}, {Event::applied, 1016, false}}
            << burst;
        // The limit itself ends the wait: held at 1099, let go at 1000 + 100 = 1100.
        QTest::newRow("a step waits while more is coming, up to the burst interval")
            << Events{{Event::ready, 1000},
                      {Event::holds, 1016, true, 0, true},
                      {Event::holds, 1099, true, 0, true},
                      {Event::holds, 1100, true, 0, false}}
            << burst;
        QTest::newRow("the end of the writes draws what waits")
            << Events{{Event::ready, 1000}, {Event::holds, 1016, true, 0, true}, {Event::holds, 1032, false, 0, false}}
            << burst;
        // The first draw makes the interval 200, so the step ready at 1120 is held at 1300 and let
        // go at 1320. That draw doubles it again to 400.
        QTest::newRow("each step drawn while the flood lasts doubles the interval")
            << Events{{Event::ready, 1000}, {Event::holds, 1100, true, 0, false}, {Event::applied, 1100, true},
                      {Event::ready, 1120}, {Event::holds, 1300, true, 0, true}, {Event::holds, 1320, true, 0, false},
                      {Event::applied, 1320, true}}
            << 4 * burst;
        // The draws at 100 and 310 take it to 400 and the one at 720 leaves it there, so the step
        // ready at 730 is held for 399 ms and let go at 1130.
        QTest::newRow("the interval grows no further than the longest")
            << Events{{Event::ready, 0}, {Event::applied, 100, true}, {Event::ready, 110}, {Event::applied, 310, true},
                      {Event::ready, 320}, {Event::applied, 720, true}, {Event::ready, 730},
                      {Event::holds, 1129, true, 0, true}, {Event::holds, 1130, true, 0, false},
                      {Event::applied, 1130, true}}
            << longest;
        // A draw with nothing more coming neither doubles the interval nor resets it: at 300 the
        // step has waited 150 ms of 200.
        QTest::newRow("a lull of a frame within a flood keeps the interval")
            << Events{{Event::ready, 0}, {Event::applied, 100, true}, {Event::ready, 110}, {Event::applied, 126, false},
                      {Event::ready, 150}, {Event::holds, 300, true, 0, true}}
            << 2 * burst;
        // The last draw was at 126 with an interval of 200, so a step ready at 326 starts again
        // from 100 and is let go at 426.
        QTest::newRow("a whole interval with nothing drawn starts over")
            << Events{{Event::ready, 0}, {Event::applied, 100, true}, {Event::ready, 110}, {Event::applied, 126, false},
                      {Event::ready, 326}, {Event::holds, 426, true, 0, false}}
            << burst;
        // The total grows at each check, so the read has to wait for half of 100 ms, which is over
        // at 1050.
        QTest::newRow("a read while writes keep coming waits half the interval")
            << Events{{Event::readDone, 1000, false, 5},
                      {Event::reads, 1016, false, 9, false},
                      {Event::reads, 1032, false, 14, false},
                      {Event::reads, 1050, false, 20, true}}
            << burst;
        // The total stays at 9 from 1016 to 1032, a frame without writes, so the read need not
        // wait until 1050.
        QTest::newRow("a read comes a frame after the last write")
            << Events{{Event::readDone, 1000, false, 5}, {Event::reads, 1016, false, 9, false},
                      {Event::reads, 1032, false, 9, true}}
            << burst;
        QTest::newRow("writes that stopped during the read are read at the next frame")
            << Events{{Event::readDone, 1000, false, 5}, {Event::reads, 1016, false, 5, true}} << burst;
        // Half of 400 is 200, so after the read done at 400 the next is due at 600.
        QTest::newRow("reads space out as the interval grows")
            << drawnAt({0, 120}) + Events{{Event::readDone, 400, false, 5}, {Event::reads, 500, false, 50, false},
                                          {Event::reads, 599, false, 90, false}, {Event::reads, 600, false, 130, true}}
            << 4 * burst;
        QTest::newRow("a change now and then is no flood")
            << Events{{Event::flooding, 0, false, 1, false}, {Event::flooding, 5, false, 2, false},
                      {Event::flooding, 10, false, 3, false}, {Event::flooding, 30, false, 4, false},
                      {Event::flooding, 35, false, 5, false}}
            << burst;
        // The first call only sets the base of 1. A rise of 4, to 5, is no flood yet; a rise of 5,
        // to 6, is one.
        QTest::newRow("more than a few writes within a frame are a flood, read one by one or not")
            << Events{{Event::flooding, 0, false, 1, false}, {Event::flooding, 1, false, 3, false},
                      {Event::flooding, 2, false, 5, false}, {Event::flooding, 3, false, 6, true}}
            << burst;
        QTest::newRow("a flood read half an interval apart stays one")
            << Events{{Event::flooding, 0, false, 10, false}, {Event::flooding, 50, false, 200, true}}
            << burst;
        // At 20 the total has stood at 9 for 18 ms, more than a frame of 16.
        QTest::newRow("a frame after the flood's writes stopped it is over")
            << Events{{Event::flooding, 0, false, 1, false}, {Event::flooding, 2, false, 9, true},
                      {Event::flooding, 20, false, 9, false}}
            << burst;
    }

    void paces()
    {
        QFETCH(Events, events);
        QFETCH(int, interval);
        TimelinePace pace(frame, burst, longest);
        for (int i = 0; i < events.size(); ++i) {
            const Event &e = events[i];
            switch (e.op) {
            case Event::ready:
                pace.stepReady(e.at);
                break;
            case Event::holds:
                // The message is the event's index, since one row can hold several checks of the
                // same kind.
                QVERIFY2(pace.holds(e.at, e.moreComing) == e.answer, qPrintable(QString::number(i)));
                break;
            case Event::applied:
                pace.applied(e.at, e.moreComing);
                break;
            case Event::readDone:
                pace.readDone(e.at, e.writes);
                break;
            case Event::reads:
                QVERIFY2(pace.reads(e.at, e.writes) == e.answer, qPrintable(QString::number(i)));
                break;
            case Event::flooding:
                QVERIFY2(pace.flooding(e.at, e.writes) == e.answer, qPrintable(QString::number(i)));
                break;
            }
        }
        QCOMPARE(pace.intervalMs(), interval);
    }
};

QTEST_GUILESS_MAIN(TestTimelinePace)
#include "tst_timelinepace.moc"
