#include "theme/apptheme.h"
#include "theme/systemcolorscheme.h"
#include "support/fakesettingsportal.h"
#include "support/privatebus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;


class TestSystemColorScheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The portal's real nested reply on a private bus; without a portal, no value.
    void read_data()
    {
        QTest::addColumn<int>("portal"); // -1: no portal on the bus
        QTest::newRow("none") << -1;
        QTest::newRow("no preference") << 0;
        QTest::newRow("dark") << 1;
        QTest::newRow("light") << 2;
    }

    void read()
    {
        QFETCH(int, portal);
        test::PrivateBus bus;
        if (!bus.ready())
            QSKIP("dbus-daemon is not available (scripts/setup installs it)");
        test::FakeSettingsPortal fake;
        fake.scheme = uint(std::max(portal, 0));
        QDBusConnection service = bus.connect(u"portal"_s);
        if (portal >= 0)
            QVERIFY(fake.serve(service));
        SystemColorScheme scheme(bus.connect(u"client"_s));
        AppTheme theme(scheme);
        theme.setThemeMode(ThemeMode::system);
        if (portal >= 0) {
            QTRY_COMPARE(scheme.value(), std::optional<uint>(uint(portal)));
        } else {
            // The call fails at once on a bus without the service; give it the time to.
            QSignalSpy ping(&scheme, &SystemColorScheme::valueChanged);
            QVERIFY(!ping.wait(300));
            QCOMPARE(scheme.value(), std::nullopt);
        }
        const bool paletteDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
        QTRY_COMPARE(theme.dark(), portal == 1 || (portal <= 0 && paletteDark));
        // The desktop switches: SettingChanged carries the new value in one variant. Without a
        // portal, the same signal from a connection that is not the portal changes nothing.
        const uint next = portal == 1 ? 2u : 1u;
        QVERIFY(fake.announce(service, next));
        if (portal < 0) {
            QSignalSpy ignored(&scheme, &SystemColorScheme::valueChanged);
            QVERIFY(!ignored.wait(300));
            QCOMPARE(scheme.value(), std::nullopt);
            QCOMPARE(theme.dark(), paletteDark);
            return;
        }
        QTRY_COMPARE(scheme.value(), std::optional<uint>(next));
        QTRY_COMPARE(theme.dark(), next == 1);
    }

    void portalValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("uint") << QVariant::fromValue(1u) << 1;
        QTest::newRow("one variant") << QVariant::fromValue(QDBusVariant(QVariant::fromValue(2u))) << 2;
        QTest::newRow("two variants")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(0u))))) << 0;
        QTest::newRow("text") << QVariant(u"dark"_s) << -1;
        QTest::newRow("negative") << QVariant(-1) << -1;
    }

    void portalValues()
    {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        QCOMPARE(portalUInt(value), expected < 0 ? std::nullopt : std::optional<uint>(uint(expected)));
    }
};

QTEST_MAIN(TestSystemColorScheme)
#include "tst_systemcolorscheme.moc"
