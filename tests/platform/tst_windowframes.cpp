/*
 * Checks which window frame is picked for a screen point out of a list of candidates ordered from
 * top to bottom. Each data row gives the list, the point and the expected frame, where an empty
 * optional means no window. The rows cover the edges of a frame, stacking, the kinds of window
 * that are passed over and the smallest size that counts. Each row's point is also put to
 * NullWindowFrames, which has to find nothing.
 */
#include "platform/windowframes.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

using Candidates = QList<WindowCandidate>;
using Frame = std::optional<QRect>;
Q_DECLARE_METATYPE(Frame)

namespace {

// The fields besides the frame keep their defaults, and the rows rely on such a window being one
// that can be picked.
WindowCandidate window(QRect frame)
{
    WindowCandidate c;
    c.frame = frame;
    return c;
}

// Spoils a window that would be picked otherwise: change gets it by reference after the frame is
// set, so a row differs from window(frame) only in what its lambda touches.
template<typename F>
WindowCandidate with(QRect frame, F change)
{
    WindowCandidate c = window(frame);
    change(c);
    return c;
}

const QRect upper(100, 100, 200, 100); // x 100..299, y 100..199
// Covers x and y 150..449, so it shares x 150..299, y 150..199 with upper; the point (160, 160)
// used below lies in both.
const QRect lower(150, 150, 300, 300);

} // namespace

class WindowFramesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pickFrame_data()
    {
        QTest::addColumn<Candidates>("topDown");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<Frame>("expected");

        const Candidates one{window(upper)};
        QTest::newRow("left edge inside") << one << QPoint(100, 150) << Frame(upper);
        QTest::newRow("top edge inside") << one << QPoint(150, 100) << Frame(upper);
        QTest::newRow("right edge outside") << one << QPoint(300, 150) << Frame();
        QTest::newRow("bottom edge outside") << one << QPoint(150, 200) << Frame();
        QTest::newRow("last pixel inside") << one << QPoint(299, 199) << Frame(upper);
        QTest::newRow("over nothing") << one << QPoint(10, 10) << Frame();
        QTest::newRow("nothing listed") << Candidates{} << QPoint(10, 10) << Frame();

        const Candidates stacked{window(upper), window(lower)};
        QTest::newRow("overlap: topmost wins") << stacked << QPoint(160, 160) << Frame(upper);
        QTest::newRow("below the top one only") << stacked << QPoint(400, 400) << Frame(lower);

        // The expected frame is that of the window underneath, which shows that the search passes
        // over the top one and goes on instead of ending with no window.
        const auto filtered = [&](const char *name, WindowCandidate top) {
            QTest::newRow(name) << Candidates{top, window(lower)} << QPoint(160, 160)
                                << Frame(lower);
        };
        filtered("hidden skipped", with(upper, [](auto &c) { c.hidden = true; }));
        filtered("own skipped", with(upper, [](auto &c) { c.own = true; }));
        filtered("click-through skipped", with(upper, [](auto &c) { c.clickThrough = true; }));
        filtered("other desktop skipped", with(upper, [](auto &c) { c.otherDesktop = true; }));
        filtered("tool window skipped",
                 with(upper, [](auto &c) { c.kind = WindowCandidate::Kind::Tool; }));
        filtered("desktop skipped",
                 with(upper, [](auto &c) { c.kind = WindowCandidate::Kind::Desktop; }));
        filtered("dock skipped", with(upper, [](auto &c) { c.kind = WindowCandidate::Kind::Dock; }));
        // Spans x 155..161 and y 155..204, so the point at 160 is inside it and only the width of
        // 7 can rule it out.
        filtered("7 wide skipped", window(QRect(155, 155, 7, 50)));
        filtered("7 high skipped", window(QRect(155, 155, 50, 7)));
        QTest::newRow("8 x 8 counts") << Candidates{window(QRect(155, 155, 8, 8)), window(lower)}
                                      << QPoint(160, 160) << Frame(QRect(155, 155, 8, 8));
        QTest::newRow("negative origin (left screen)")
            << Candidates{window(QRect(-500, 0, 400, 300))} << QPoint(-500, 0)
            << Frame(QRect(-500, 0, 400, 300));
    }

    void pickFrame()
    {
        QFETCH(Candidates, topDown);
        QFETCH(QPoint, point);
        QFETCH(Frame, expected);
        // Qualified because this test method has the same name and would hide the free function.
        QCOMPARE(varnesk::pickFrame(topDown, point), expected);
        NullWindowFrames none;
        QCOMPARE(none.windowFrameAtPhysicalPoint(point), Frame());
    }
};

QTEST_GUILESS_MAIN(WindowFramesTest)
#include "tst_windowframes.moc"
