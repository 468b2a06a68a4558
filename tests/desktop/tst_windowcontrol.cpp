#include "desktop/multiwindow.h"
#include "desktop/windowcontrol.h"
#include "framework/errors.h"

#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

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

    // The guard may ask before start-up has built the window.
    void activationBeforeWindow()
    {
        WindowControl control;
        control.activate();
        QWindow window;
        QVERIFY(!window.isVisible());
        control.attach(&window);
        QVERIFY(window.isVisible());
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
        QVERIFY(!control.isMinimized());
    }

    void controlsNeedTheWindow()
    {
        WindowControl control;
        QVERIFY_THROWS_EXCEPTION(StateError, control.setTitle(u"x"_s));
        QVERIFY_THROWS_EXCEPTION(StateError, control.show());
    }

    void multiWindow()
    {
        QList<QStringList> launched;
        std::vector<std::unique_ptr<QWindow>> windows;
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
        multi.close(1);
        QVERIFY(!window->isVisible());
        window.reset();
        QCOMPARE(multi.window(1), nullptr);
        multi.show(1); // a closed id is a no-op
        multi.show(2);
    }
};

QTEST_MAIN(TestWindowControl)
#include "tst_windowcontrol.moc"
