// The "System" theme follows the desktop while the application runs: the application in a real
// window on a session bus of the test's own, where the test plays the settings portal. The
// portal's answer at start sets the colours; each later SettingChanged moves them, as a desktop
// that switches between light and dark announces it.

#include "support/desktoplan.h"
#include "support/fakesettingsportal.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// The page's background: the whole chat pane shows it.
const QString darkPage = u"FF111111"_s;
const QString lightPage = u"FFFFFFFF"_s;
const QSize paneSize(200, 200);

} // namespace

class TestSystemThemeWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheDesktop()
    {
        test::DesktopLan desktops(1, {QStringLiteral(VARNESK_EXECUTABLE), QStringLiteral(VARNESK_SCREENTOOL)});
        VARNESK_REQUIRE_DESKTOP_LAN(desktops);
        test::DesktopHost &host = desktops.host(1);
        const auto address = host.startSessionBus();
        QVERIFY2(address, "the host's session bus did not start");
        QDBusConnection bus = QDBusConnection::connectToBus(*address, u"portal"_s);
        const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(u"portal"_s); });
        QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
        test::FakeSettingsPortal portal;
        portal.scheme = 1;
        QVERIFY(portal.serve(bus));

        QVERIFY(host.startApplication({{u"tv_theme"_s, u"system"_s}}));
        QVERIFY2(host.awaitColour(darkPage, paneSize), "the portal's dark preference at start is not shown");

        // The desktop switches to light, then back to dark.
        for (const uint scheme : {2u, 1u}) {
            QVERIFY(portal.announce(bus, scheme));
            const QString page = scheme == 1 ? darkPage : lightPage;
            QVERIFY2(host.awaitColour(page, paneSize),
                     qPrintable(u"the window does not turn "_s + (scheme == 1 ? u"dark"_s : u"light"_s)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSystemThemeWindow)
#include "tst_systemthemewindow.moc"
