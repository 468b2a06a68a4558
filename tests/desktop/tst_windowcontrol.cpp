/*
 * Drives WindowControl, MultiWindow and framePositionOnScreen, checking what real QWindow objects
 * end up as after each call. Tests that need a window build their own and attach it to a fresh
 * control, so no state passes from one test to the next. A slot ending in _data supplies the rows
 * for the slot of the same name, which runs once per row. The taskbar test reads its result back
 * from the X server through netWmState and skips itself elsewhere.
 */
#include "desktop/multiwindow.h"
#include "desktop/windowcontrol.h"
#include "framework/errors.h"

#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Asks the X server for the names in the window's _NET_WM_STATE, waiting for each reply. Calling
// winId() creates the native window if there is none yet. The list is empty when the request fails
// or the property is not set.
QByteArrayList netWmState(xcb_connection_t *connection, QWindow &window)
{
    // The 0 lets the server create a name it does not know yet. xcb replies are allocated with
    // malloc, hence std::free as the deleter.
    const auto atom = [connection](const char *name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection,
                                  xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    // The first 0 keeps the property on the window after the read. The limit of 1024 counts 32-bit
    // units, so up to 1024 atoms are fetched.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, xcb_window_t(window.winId()),
                                                atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024),
                               nullptr),
        &std::free);
    QByteArrayList names;
    // An unset property still yields a reply, but with format 0; only format 32 may be read as an
    // array of atoms.
    if (!reply || reply->format != 32)
        return names;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four, so 8 bytes mean two atoms.
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i) {
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> name(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atoms[i]), nullptr),
            &std::free);
        // The name in the reply has no terminating zero, so its length must be passed along.
        if (name)
            names.append(QByteArray(xcb_get_atom_name_name(name.get()),
                                    xcb_get_atom_name_name_length(name.get())));
    }
    return names;
}

} // namespace

class TestWindowControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void preventClose_data()
    {
        QTest::addColumn<bool>("prevent");
        QTest::newRow("on: the owner is asked") << true;
        QTest::newRow("off: the window closes") << false;
    }

    // With prevention on, close() must leave the window visible and raise exactly one
    // closeRequested; with it off, the window hides and no request is raised.
    void preventClose()
    {
        QFETCH(bool, prevent);
        QWindow window;
        WindowControl control;
        control.attach(&window);
        control.setPreventClose(prevent);
        control.show();
        QVERIFY(window.isVisible());
        QSignalSpy requests(&control, &WindowControl::closeRequested);
        window.close();
        QCOMPARE(requests.size(), prevent ? 1 : 0);
        QCOMPARE(window.isVisible(), prevent);
    }

    // A window shown again lies whole on the screen, moved no further than that takes.
    void onScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QPoint>("expected");
        // On the 1280x800 screen used below, a window of this size fits up to x = 1280 - 562 = 718
        // and y = 800 - 745 = 55.
        const QRect window(0, 0, 562, 745);
        QTest::newRow("on the screen") << window.translated(300, 40) << QPoint(300, 40);
        QTest::newRow("at the bottom right corner") << window.translated(718, 55) << QPoint(718, 55);
        QTest::newRow("past the bottom") << window.translated(300, 400) << QPoint(300, 55);
        QTest::newRow("past the right edge") << window.translated(1000, 40) << QPoint(718, 40);
        QTest::newRow("above and left of it") << window.translated(-50, -30) << QPoint(0, 0);
        // 800 - 1000 would put the top at -200, so the top edge wins and y becomes 0. The x of 100
        // already fits and stays.
        QTest::newRow("taller than the screen") << QRect(100, 200, 562, 1000) << QPoint(100, 0);
    }

    void onScreen()
    {
        QFETCH(QRect, frame);
        QFETCH(QPoint, expected);
        QCOMPARE(framePositionOnScreen(frame, QRect(0, 0, 1280, 800)), expected);
    }

    // The guard may ask before start-up has built the window.
    void activationBeforeWindow()
    {
        WindowControl control;
        // With no window attached this must not throw, and the request has to be kept until
        // attach(). QTRY_VERIFY runs the event loop, so the window may appear after attach() has
        // returned.
        control.activate();
        QWindow window;
        QVERIFY(!window.isVisible());
        control.attach(&window);
        QTRY_VERIFY(window.isVisible());
    }

    void activationRestoresHiddenAndMinimised_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("hidden") << false;
        QTest::newRow("minimised") << true;
    }

    void activationRestoresHiddenAndMinimised()
    {
        QFETCH(bool, minimised);
        QWindow window;
        WindowControl control;
        control.attach(&window);
        control.show();
        if (minimised)
            window.setWindowStates(Qt::WindowMinimized);
        else
            window.hide();
        control.activate();
        QVERIFY(window.isVisible());
        // A minimised window can still count as visible, so this check is the one that matters for
        // the minimised row.
        QVERIFY(!control.isMinimized());
    }

    // Only where the tests run on an X display (they run offscreen under ctest).
    void skipTaskbarOnX11()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            QSKIP("Not on X11: the taskbar hint has no effect here");
        QWindow window;
        WindowControl control;
        control.attach(&window);
        control.setSkipTaskbar(true);
        QVERIFY(netWmState(x11->connection(), window).contains("_NET_WM_STATE_SKIP_TASKBAR"));
        control.setSkipTaskbar(false);
        QVERIFY(!netWmState(x11->connection(), window).contains("_NET_WM_STATE_SKIP_TASKBAR"));
    }

    void controlsNeedTheWindow()
    {
        WindowControl control;
        // Unlike activate(), these calls are not kept for later: without a window they throw
        // StateError.
        QVERIFY_THROWS_EXCEPTION(StateError, control.setTitle(u"x"_s));
        QVERIFY_THROWS_EXCEPTION(StateError, control.show());
    }

    void multiWindow()
    {
        QList<QStringList> launched;
        std::vector<std::unique_ptr<QWindow>> windows;
        // The callback stands in for starting a process and just records the arguments, among them
        // the id that createWindow returns.
        MultiWindow multi([&](QStringList arguments) { launched.append(arguments); });
        QCOMPARE(multi.createWindow(u"{\"filePath\":\"/a\"}"_s), 1);
        QCOMPARE(multi.createWindow(QString()), 2);
        QCOMPARE(launched, (QList<QStringList>{{u"multi_window"_s, u"1"_s, u"{\"filePath\":\"/a\"}"_s},
                                               {u"multi_window"_s, u"2"_s, QString()}}));

        auto window = std::make_unique<QWindow>();
        multi.adopt(1, window.get());
        multi.setTitle(1, u"Preview"_s);
        multi.setFrame(1, QRect(10, 20, 300, 200));
        multi.show(1);
        QCOMPARE(window->title(), u"Preview"_s);
        QCOMPARE(window->size(), QSize(300, 200));
        QVERIFY(window->isVisible());
        // Closing hides the window but does not delete it; the test still owns it until reset(),
        // after which the lookup must give null and not a dangling pointer.
        multi.close(1);
        QVERIFY(!window->isVisible());
        window.reset();
        QCOMPARE(multi.window(1), nullptr);
        multi.show(1); // a closed id is a no-op
        // Id 2 was handed out but no window was adopted for it, and showing it must be harmless
        // too.
        multi.show(2);
    }
};

QTEST_MAIN(TestWindowControl)
#include "tst_windowcontrol.moc"
