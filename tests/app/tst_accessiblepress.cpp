// The accessible "Press" a screen reader gives over AT-SPI, on buttons of this Qt in a real
// window: in the window, inside a popup and in a modal dialog's footer. Qt 6.4's controls list
// "Press" and report it done, but only a button that forwards the action (as the application's
// buttons do) is clicked by it.

#include "support/accessibleclient.h"
#include "support/desktoplan.h"
#include "support/netns.h"

#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestAccessiblePress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_desktops = std::make_unique<test::DesktopLan>(
            1, test::DesktopLanPrograms{QStringLiteral(VARNESK_POPUPFIXTURE), QStringLiteral(VARNESK_SCREENTOOL)});
        VARNESK_REQUIRE_DESKTOP_LAN(*m_desktops);
        test::DesktopHost &host = m_desktops->host(1);
        QVERIFY(host.startAccessibility());
        m_fixture = host.startProgram(QStringLiteral(VARNESK_POPUPFIXTURE), {});
        QObject::connect(m_fixture, &QProcess::readyReadStandardOutput, this,
                         [this] { m_output += m_fixture->readAllStandardOutput(); });
        m_client = std::make_unique<test::AccessibleClient>(host, QStringLiteral(VARNESK_ATSPI_CLIENT));
        VARNESK_REQUIRE_ACCESSIBLE(*m_client);
        QVERIFY(m_client->await(u"dialog"_s, u"Fixture dialog"_s));
    }

    void press_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("clicks");
        QTest::newRow("in the window") << u"Window"_s << true;
        QTest::newRow("inside a popup") << u"Popup"_s << true;
        QTest::newRow("in a dialog's footer") << u"Footer"_s << true;
        QTest::newRow("stock, not forwarded") << u"Stock"_s << false;
    }

    void press()
    {
        QFETCH(QString, button);
        QFETCH(bool, clicks);
        QVERIFY(m_client->act(u"push button"_s, button));
        // Actions run in their order on the fixture's thread: once a later press has clicked,
        // an earlier one that was going to has clicked too.
        QVERIFY(m_client->act(u"push button"_s, u"Window"_s));
        const QByteArray marker = "clicked Window\n";
        const qsizetype markers = button == u"Window"_s ? 2 : 1;
        QVERIFY2(QTest::qWaitFor([&] { return m_output.count(marker) >= markers; }, test::desktopLimitMs),
                 m_output.constData());
        QCOMPARE(m_output.contains(QByteArray("clicked " + button.toUtf8() + "\n")), clicks);
        m_output.clear();
    }

private:
    std::unique_ptr<test::DesktopLan> m_desktops;
    // Ends before the desktop whose bus it asks.
    std::unique_ptr<test::AccessibleClient> m_client;
    QProcess *m_fixture = nullptr;
    QByteArray m_output;
};

QTEST_GUILESS_MAIN(TestAccessiblePress)
#include "tst_accessiblepress.moc"
