#include "desktop/traycontroller.h"
#include "desktop/windowcontrol.h"
#include "i18n/localesettings.h"
#include "support/awaitresult.h"
#include "support/desktopsession.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using varnesk::test::awaitResult;

namespace {

constexpr int waitMs = 30000;
const char *childFlag = "VARNESK_TRAY_WINDOW_CHILD";

// Runs a program on the test's display (the child inherits it) and gives its output.
std::optional<QString> runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(waitMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The on-screen rectangle of an X window, as xwininfo reports it.
std::optional<QRect> screenRect(WId window)
{
    const auto info = runTool(u"xwininfo"_s, {u"-id"_s, QString::number(window)});
    return info ? test::viewableRectFromWindowInfo(*info) : std::nullopt;
}

bool click(QPoint at, int button)
{
    return test::clickAt([](const QStringList &arguments) { return runTool(u"xdotool"_s, arguments); }, at, button);
}

QWidget *embeddedIcon()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == u"QSystemTrayIconSys"_s && widget->isVisible())
            return widget;
    return nullptr;
}

} // namespace

// The tray in a real X session with trayer as its host (XEmbed): the icon is embedded, a left
// click brings the hidden window back, and the right click's menu quits.
class TestTrayWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trayer()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), waitMs);
        QWindow window;
        window.setTitle(u"Varnesk"_s);
        window.resize(560, 720);
        WindowControl control;
        control.attach(&window);
        control.show();
        LocaleSettings locale;
        int quits = 0;
        TrayController tray(&control, locale, [&quits] { ++quits; });
        // Two inits at once share one icon.
        auto first = tray.init();
        awaitResult(tray.init());
        awaitResult(std::move(first));
        QVERIFY(tray.ready());
        QCOMPARE(tray.trayIcon()->toolTip(), u"Varnesk"_s);
        QTRY_VERIFY_WITH_TIMEOUT(embeddedIcon(), waitMs);
        std::optional<QRect> icon;
        QTRY_VERIFY_WITH_TIMEOUT((icon = screenRect(embeddedIcon()->winId())) && icon->width() > 0
                                     && icon->x() >= 0,
                                 waitMs);

        // Hidden to the tray, as the shell does; the icon's left click brings it back.
        control.hide();
        control.setSkipTaskbar(true);
        QTRY_VERIFY(!window.isVisible());
        // Clicked again while the window stays hidden: under load the tray can still be placing
        // the icon when the first click comes. A click only ever shows the window.
        QVERIFY(QTest::qWaitFor([&] {
            if (QWidget *shown = embeddedIcon())
                if (const auto placed = screenRect(shown->winId()))
                    icon = placed;
            click(icon->center(), 1);
            return QTest::qWaitFor([&] { return window.isVisible(); }, 2000);
        }, waitMs));
        QVERIFY(!tray.menu()->isVisible());

        // The right click pops up the menu; its last entry quits.
        QVERIFY(click(icon->center(), 3));
        QTRY_VERIFY_WITH_TIMEOUT(tray.menu()->isVisible(), waitMs);
        const QList<QAction *> actions = tray.menu()->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions.at(0)->text(), u"Open"_s);
        QVERIFY(actions.at(1)->isSeparator());
        QCOMPARE(actions.at(2)->text(), u"Quit Varnesk"_s);
        const QRect quitEntry = tray.menu()->actionGeometry(actions.at(2));
        QVERIFY(click(tray.menu()->mapToGlobal(quitEntry.center()), 1));
        QTRY_COMPARE_WITH_TIMEOUT(quits, 1, waitMs);
        QVERIFY(!tray.ready());
        QVERIFY(!tray.trayIcon());
        QTRY_VERIFY_WITH_TIMEOUT(!embeddedIcon(), waitMs);
    }

    // The labels follow the locale; the tooltip stays the application's name.
    void relabel()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), waitMs);
        LocaleSettings locale;
        TrayController tray(nullptr, locale, [] {});
        awaitResult(tray.init());
        QVERIFY(tray.ready());
        awaitResult(locale.setLocale(AppLocale::zhCn));
        QTRY_COMPARE(tray.menu()->actions().at(0)->text(), u"打开"_s);
        QCOMPARE(tray.menu()->actions().at(2)->text(), u"退出 Varnesk"_s);
        QCOMPARE(tray.trayIcon()->toolTip(), u"Varnesk"_s);
        awaitResult(tray.dispose());
        QVERIFY(!tray.ready());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childFlag)) {
        QApplication app(argc, argv);
        TestTrayWindow test;
        return QTest::qExec(&test, argc, argv);
    }
    // The parent makes the session (Xvfb, openbox, trayer) and runs the tests in a child on it.
    QCoreApplication app(argc, argv);
    for (const QString &tool : {u"trayer"_s, u"xdotool"_s, u"xwininfo"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            qInfo("SKIP: %s is not installed (scripts/setup installs it)", qPrintable(tool));
            return 0;
        }
    }
    test::DesktopSession session;
    if (!session.isReady()) {
        qInfo("SKIP: %s", qPrintable(session.skipReason()));
        return 0;
    }
    QProcess trayer;
    trayer.setProcessEnvironment(session.environment());
    trayer.start(u"trayer"_s, {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--height"_s, u"30"_s,
                               u"--widthtype"_s, u"request"_s});
    if (!trayer.waitForStarted(waitMs))
        return 1;
    QProcessEnvironment env = session.environment();
    env.insert(QString::fromLatin1(childFlag), u"1"_s);
    // No session bus: the tray is trayer's (XEmbed), never a StatusNotifierItem.
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    const int code = test::rerunWith(env);
    trayer.kill();
    trayer.waitForFinished(waitMs);
    return code;
}

#include "tst_traywindow.moc"
