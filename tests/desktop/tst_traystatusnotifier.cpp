#include "desktop/traycontroller.h"
#include "desktop/windowcontrol.h"
#include "i18n/localesettings.h"
#include "support/awaitresult.h"
#include "support/desktopsession.h"
#include "support/fakestatusnotifierwatcher.h"
#include "support/privatebus.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using varnesk::test::awaitReply;
using varnesk::test::awaitResult;
using varnesk::test::DBusMenuEntry;
using varnesk::test::FakeStatusNotifierWatcher;

namespace {

constexpr int waitMs = 30000;
const char *childFlag = "VARNESK_TRAY_SNI_CHILD";

// Whether a name is on the bus, as the bus itself knows it.
bool onBus(const QString &name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

QSet<QString> namesOnBus()
{
    const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
    return QSet<QString>(names.begin(), names.end());
}

// The watcher's own list, asked over another connection: its answer comes after every message
// the tray sent before the question.
QStringList itemsOnBus()
{
    return test::propertyValue(awaitReply(test::dbusProperty(QDBusConnection::sessionBus(),
                                                             FakeStatusNotifierWatcher::service,
                                                             FakeStatusNotifierWatcher::path,
                                                             FakeStatusNotifierWatcher::service,
                                                             u"RegisteredStatusNotifierItems"_s)))
        .toStringList();
}

// Once the tray's connection has left the bus (the names are those from before it came), the
// watcher has been told everything the tray sent: its list is final.
bool nothingRegistered(const QSet<QString> &namesBefore)
{
    return QTest::qWaitFor([&] { return namesOnBus() == namesBefore; }, waitMs) && itemsOnBus().isEmpty();
}

} // namespace

// The tray as a StatusNotifierItem, the form Qt takes when a watcher with a host is on the
// session bus: the item registers with the watcher, shows its tooltip and menu over D-Bus, and
// the host's activation and menu clicks reach the controller.
class TestTrayStatusNotifier : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeStatusNotifierWatcher> m_watcher;

    // The one item this process has registered.
    std::optional<QString> awaitItem()
    {
        if (!QTest::qWaitFor([this] { return m_watcher->items().size() == 1; }, waitMs))
            return std::nullopt;
        return m_watcher->items().constFirst();
    }

    QString menuPath(const QString &item)
    {
        return test::propertyValue(awaitReply(m_watcher->itemProperty(item, u"Menu"_s)))
            .value<QDBusObjectPath>()
            .path();
    }

    QList<DBusMenuEntry> entries(const QString &item)
    {
        return test::dbusMenuEntries(awaitReply(m_watcher->menuLayout(item, menuPath(item))));
    }

    std::optional<int> entryId(const QString &item, const QString &label)
    {
        for (const DBusMenuEntry &entry : entries(item))
            if (entry.label == label)
                return entry.id;
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt picks the tray's form at its first query and keeps it for the run.
        m_watcher = std::make_unique<FakeStatusNotifierWatcher>(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(m_watcher->start());
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    }

    void cleanup()
    {
        // Each case leaves no item behind: the names it registered under are gone.
        QTRY_VERIFY_WITH_TIMEOUT(m_watcher->items().isEmpty(), waitMs);
        for (const QString &name : m_watcher->registrations())
            QVERIFY2(!onBus(name), qPrintable(name));
    }

    // Two inits register one item, with the application's tooltip and the menu in the current
    // locale; a language change relabels the menu and keeps the tooltip.
    void registersOnce()
    {
        const int before = m_watcher->registrations().size();
        const QSet<QString> namesBefore = namesOnBus();
        LocaleSettings locale;
        TrayController tray(nullptr, locale, [] {});
        auto first = tray.init();
        awaitResult(tray.init());
        awaitResult(std::move(first));
        QVERIFY(tray.ready());
        const auto item = awaitItem();
        QVERIFY(item);
        QVERIFY(onBus(*item));

        QCOMPARE(test::statusNotifierToolTipTitle(awaitReply(m_watcher->itemProperty(*item, u"ToolTip"_s))),
                 u"Varnesk"_s);
        const auto labels = [&] {
            QStringList texts;
            for (const DBusMenuEntry &entry : entries(*item))
                texts.append(entry.type == u"separator"_s ? u"-"_s : entry.label);
            return texts;
        };
        QCOMPARE(labels(), (QStringList{u"Open"_s, u"-"_s, u"Quit Varnesk"_s}));

        awaitResult(locale.setLocale(AppLocale::zhCn));
        QCOMPARE(labels(), (QStringList{u"打开"_s, u"-"_s, u"退出 Varnesk"_s}));
        QCOMPARE(test::statusNotifierToolTipTitle(awaitReply(m_watcher->itemProperty(*item, u"ToolTip"_s))),
                 u"Varnesk"_s);
        // Still the one item, after all those round trips through the watcher.
        QCOMPARE(itemsOnBus(), QStringList{*item});
        QCOMPARE(m_watcher->registrations().size(), before + 1);

        awaitResult(tray.dispose());
        QVERIFY(nothingRegistered(namesBefore));
    }

    // The host's activation and the "Open" entry bring a window hidden to the tray back.
    void show_data()
    {
        QTest::addColumn<bool>("byEntry");
        QTest::newRow("activate") << false;
        QTest::newRow("open entry") << true;
    }

    void show()
    {
        QFETCH(bool, byEntry);
        QWindow window;
        window.setTitle(u"Varnesk"_s);
        window.resize(400, 300);
        WindowControl control;
        control.attach(&window);
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, waitMs));
        LocaleSettings locale;
        TrayController tray(&control, locale, [] {});
        awaitResult(tray.init());
        const auto item = awaitItem();
        QVERIFY(item);
        control.hide();
        control.setSkipTaskbar(true);
        QTRY_VERIFY(!window.isVisible());

        QDBusMessage reply;
        if (byEntry) {
            const auto open = entryId(*item, u"Open"_s);
            QVERIFY(open);
            reply = awaitReply(m_watcher->menuEvent(*item, menuPath(*item), *open, u"clicked"_s));
        } else {
            reply = awaitReply(m_watcher->activate(*item, 10, 10));
        }
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), waitMs);
        QVERIFY(QTest::qWaitForWindowExposed(&window, waitMs));
        awaitResult(tray.dispose());
    }

    // "Quit Varnesk" removes the item from the watcher, then quits.
    void exitEntry()
    {
        const QSet<QString> namesBefore = namesOnBus();
        LocaleSettings locale;
        int quits = 0;
        TrayController tray(nullptr, locale, [&quits] { ++quits; });
        awaitResult(tray.init());
        const auto item = awaitItem();
        QVERIFY(item);
        const auto exit = entryId(*item, u"Quit Varnesk"_s);
        QVERIFY(exit);
        const QDBusMessage reply = awaitReply(m_watcher->menuEvent(*item, menuPath(*item), *exit, u"clicked"_s));
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QTRY_COMPARE_WITH_TIMEOUT(quits, 1, waitMs);
        QVERIFY(!tray.ready());
        QVERIFY(nothingRegistered(namesBefore));
        QVERIFY(!onBus(*item));
    }

    // A dispose issued while init runs: never ready, and nothing stays registered.
    void disposeDuringInit()
    {
        const QSet<QString> namesBefore = namesOnBus();
        LocaleSettings locale;
        TrayController tray(nullptr, locale, [] {});
        auto initialising = tray.init();
        auto disposing = tray.dispose();
        awaitResult(std::move(disposing));
        awaitResult(std::move(initialising));
        QVERIFY(!tray.ready());
        QVERIFY(!tray.trayIcon());
        QVERIFY(nothingRegistered(namesBefore));
        // And it stays disposed.
        awaitResult(tray.init());
        QVERIFY(!tray.ready());
        QVERIFY(!tray.trayIcon());
    }

    void cleanupTestCase() { m_watcher.reset(); }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childFlag)) {
        QApplication app(argc, argv);
        TestTrayStatusNotifier test;
        return QTest::qExec(&test, argc, argv);
    }
    // The parent makes the session (Xvfb and openbox, a private session bus) and runs the tests
    // in a child on it, whose first tray query finds the test's watcher.
    QCoreApplication app(argc, argv);
    test::DesktopSession session;
    if (!session.isReady()) {
        qInfo("SKIP: %s", qPrintable(session.skipReason()));
        return 0;
    }
    test::PrivateBus bus;
    if (!bus.ready()) {
        qInfo("SKIP: no dbus-daemon (scripts/setup installs it)");
        return 0;
    }
    QProcessEnvironment env = session.environment();
    env.insert(QString::fromLatin1(childFlag), u"1"_s);
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    return test::rerunWith(env);
}

#include "tst_traystatusnotifier.moc"
