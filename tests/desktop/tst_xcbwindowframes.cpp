/*
 * Checks which window frame XcbWindowFrames reports under a point, using real windows on a live X
 * session. The session is created in initTestCase, and the helpers depend on it. Programs launched
 * through start() stay in m_programs until cleanupTestCase kills them. The test stacks two xlogo
 * windows below those of a fixture program, then compares the answers with frames the session
 * measured itself.
 */
#include "desktop/linux/xcbwindowframes.h"
#include "support/desktopsession.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace varnesk;

using Frame = std::optional<QRect>;

namespace {
// Milliseconds, as an upper limit: the QTRY macros go on as soon as their condition holds.
constexpr int settleTimeout = 30000;
} // namespace

class XcbWindowFramesTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_programs, so on destruction the processes go first and the session last.
    std::unique_ptr<test::DesktopSession> m_session;
    std::vector<std::unique_ptr<QProcess>> m_programs;

    // Returns without waiting for the program to start. The reference stays valid as more programs
    // are added, because the vector moves only the pointers. The platform is set to xcb so that a
    // Qt program opens real X windows even when the tests themselves run offscreen.
    QProcess &start(const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = m_session->environment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        process->setProcessEnvironment(env);
        process->start(program, arguments);
        m_programs.push_back(std::move(process));
        return *m_programs.back();
    }

    quint32 windowId(const QString &title) const { return m_session->windowId(title); }
    QRect measuredFrame(quint32 id) const { return m_session->measuredFrame(id); }

    // Gives the text xprop prints, or an empty string if the run yields nothing. A property that
    // is set prints with an equals sign, which is what callers wait for.
    QString property(quint32 id, const QString &name) const
    {
        return m_session->run(u"xprop"_s, {u"-id"_s, QString::number(id), name}, 5000)
            .value_or(QString());
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &tool : {u"xlogo"_s, u"xdotool"_s, u"xprop"_s, u"xwininfo"_s})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(tool + u" is not installed (scripts/setup installs it)"_s));
        m_session = std::make_unique<test::DesktopSession>();
        if (!m_session->isReady())
            QSKIP(qPrintable(m_session->skipReason()));
        // The test later moves a window to a second desktop, so two must exist.
        QVERIFY(m_session->run(u"wmctrl"_s, {u"-n"_s, u"2"_s}));
    }

    void cleanupTestCase()
    {
        for (auto &p : m_programs) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    void topmostOtherProgramsWindow()
    {
        start(u"xlogo"_s, {u"-geometry"_s, u"300x300+150+150"_s, u"-title"_s, u"lower"_s});
        QTRY_VERIFY_WITH_TIMEOUT(windowId(u"lower"_s) != 0, settleTimeout);
        // The frame extents show that the window manager has dealt with this window. Waiting here,
        // before the next one starts, keeps "upper" above "lower".
        QTRY_VERIFY_WITH_TIMEOUT(property(windowId(u"lower"_s), u"_NET_FRAME_EXTENTS"_s).contains(u'='),
                                 settleTimeout);
        start(u"xlogo"_s, {u"-geometry"_s, u"300x300+200+200"_s, u"-title"_s, u"upper"_s});
        QTRY_VERIFY_WITH_TIMEOUT(windowId(u"upper"_s) != 0, settleTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(property(windowId(u"upper"_s), u"_NET_FRAME_EXTENTS"_s).contains(u'='),
                                 settleTimeout);

        QProcess &fixture = start(QStringLiteral(VARNESK_FRAMEFIXTURE), {});
        QVERIFY(fixture.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(windowId(u"fixture-normal"_s) != 0, settleTimeout);
        const quint32 normal = windowId(u"fixture-normal"_s);
        QVERIFY(normal != 0);
        QTRY_VERIFY_WITH_TIMEOUT(windowId(u"fixture-desktop2"_s) != 0, settleTimeout);
        // wmctrl counts desktops from 0, so 1 is the second. The wait below lasts until the
        // session no longer finds the window by its title.
        QVERIFY(m_session->run(u"wmctrl"_s, {u"-r"_s, u"fixture-desktop2"_s, u"-t"_s, u"1"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(windowId(u"fixture-desktop2"_s) == 0, settleTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(property(normal, u"_NET_FRAME_EXTENTS"_s).contains(u'='),
                                 settleTimeout);

        // Declared before the XcbWindowFrames objects that use the raw pointer, so it is closed
        // after they are gone.
        std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
            xcb_connect(m_session->display().toLatin1().constData(), nullptr), &xcb_disconnect);
        // xcb_connect returns an object even when it fails, so the error has to be asked for.
        QVERIFY(!xcb_connection_has_error(connection.get()));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
        const auto frames = [&](XcbWindowFrames::Own own) {
            return XcbWindowFrames(connection.get(), root, QPoint(0, 0), [own] { return own; });
        };

        const QRect upper = measuredFrame(windowId(u"upper"_s));
        const QRect lower = measuredFrame(windowId(u"lower"_s));
        QVERIFY(upper.width() >= 300);

        // Each of the fixture's other windows lies over (300, 300) and must be passed over.
        XcbWindowFrames byId = frames({0, {xcb_window_t(normal)}});
        QTRY_COMPARE_WITH_TIMEOUT(byId.windowFrameAtPhysicalPoint({300, 300}), Frame(upper),
                                  settleTimeout);
        // The windows were asked for at 150 and 200, so (160, 160) lies on "lower" but outside
        // "upper".
        QCOMPARE(byId.windowFrameAtPhysicalPoint({160, 160}), Frame(lower));
        // The manager's title bar, outside the client's own rectangle, belongs to the frame.
        const QStringList upperExtents =
            property(windowId(u"upper"_s), u"_NET_FRAME_EXTENTS"_s).section(u'=', 1).split(u',');
        // The extents come as left, right, top, bottom, so index 2 is the title bar's height. It
        // must exceed 2 for the point tested next, 2 pixels below the frame's top, to miss the
        // client area.
        QVERIFY(upperExtents.value(2).trimmed().toInt() > 2);
        QCOMPARE(byId.windowFrameAtPhysicalPoint(upper.topLeft() + QPoint(upper.width() / 2, 2)),
                 Frame(upper));
        QCOMPARE(byId.windowFrameAtPhysicalPoint({1200, 750}), Frame());

        // Here the process id alone, with no window ids, must rule out the fixture's windows.
        XcbWindowFrames byPid = frames({quint32(fixture.processId()), {}});
        QCOMPARE(byPid.windowFrameAtPhysicalPoint({300, 300}), Frame(upper));

        // Not ours: the fixture's normal window is on top.
        XcbWindowFrames none = frames({});
        QCOMPARE(none.windowFrameAtPhysicalPoint({300, 300}), Frame(measuredFrame(normal)));

        // Frames are measured from the primary screen's origin.
        XcbWindowFrames shifted(connection.get(), root, QPoint(100, 50),
                                [normal] { return XcbWindowFrames::Own{0, {xcb_window_t(normal)}}; });
        // With the origin at (100, 50), a frame whose left edge is at 200 is reported at 100; its
        // size does not change.
        QCOMPARE(shifted.windowFrameAtPhysicalPoint({200, 250}), Frame(upper.translated(-100, -50)));
    }
};

// The test process needs no GUI application of its own, since it reaches the display through xcb
// and the session's tools.
QTEST_GUILESS_MAIN(XcbWindowFramesTest)
#include "tst_xcbwindowframes.moc"
