#include "desktop/traycontroller.h"
#include "desktop/windowcontrol.h"
#include "i18n/localesettings.h"
#include "support/awaitresult.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using varnesk::test::awaitResult;

class TestTrayController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The icon file carries every size the logo is drawn in.
    void iconFile()
    {
        const QIcon icon(TrayController::iconFile);
        QVERIFY(!icon.isNull());
        QList<int> sides;
        for (const QSize &size : icon.availableSizes())
            sides.append(size.width());
        std::sort(sides.begin(), sides.end());
        QCOMPARE(sides, (QList<int>{16, 24, 32, 48, 64, 128, 256}));
    }

    void labels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("plain") << u"Open"_s << u"Open"_s;
        QTest::newRow("ampersand") << u"Quit R&D"_s << u"Quit R&&D"_s;
        QTest::newRow("two") << u"&&"_s << u"&&&&"_s;
    }

    void labels()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(trayMenuLabel(text), label);
    }

    // Without a tray host (offscreen has none) init fails, the icon is gone, and the tray
    // never claims to be ready; a later init tries again.
    void noHost()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        LocaleSettings locale;
        bool quit = false;
        TrayController tray(nullptr, locale, [&quit] { quit = true; });
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                awaitResult(tray.init());
                QFAIL("init succeeded without a tray");
            } catch (const std::exception &error) {
                QCOMPARE(QString::fromUtf8(error.what()), u"No system tray available"_s);
            }
            QVERIFY(!tray.ready());
            QVERIFY(!tray.trayIcon());
        }
        awaitResult(tray.dispose());
        // Disposed: init does nothing any more.
        awaitResult(tray.init());
        QVERIFY(!tray.ready());
        QVERIFY(!quit);
    }
};

QTEST_MAIN(TestTrayController)

#include "tst_traycontroller.moc"
