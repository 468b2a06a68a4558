// The update check of the settings page in the application's real window: the release comes
// from an HTTPS host that the system's certificate store (here only the test authority) vouches
// for, and its installer runs only when its signature verifies under the configured key.

#include "framework/json.h"
#include "support/desktopsession.h"
#include "support/filetree.h"
#include "support/loopbackports.h"
#include "support/ownnetns.h"
#include "support/probedprocess.h"
#include "support/systemcertificates.h"
#include "support/tempenv.h"
#include "support/testca.h"
#include "support/updatehost.h"

#include <QProcess>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

constexpr int startTimeout = 60000;

std::unique_ptr<test::IsolatedSystemCertificates> systemCertificates;

// Runs openssl; its output when it failed, else nothing.
std::optional<QString> openssl(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"openssl"_s, arguments);
    if (!process.waitForFinished(30000))
        return u"openssl did not finish"_s;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAll());
    return std::nullopt;
}

// The main window moved to the screen's top and made tall enough for the whole settings page,
// so that a tile at its end shows without scrolling (a click on a Flickable that still moves
// after a wheel turn would only stop it). One request moves and resizes it: until it is done
// the tile shows nowhere, and after it the tile stays where it shows. Where the tile shows.
std::optional<QPoint> showTile(test::ProbedProcess &app, const test::DesktopSession &session, const QString &path)
{
    const quint32 window = session.windowId(u"Varnesk"_s);
    if (!window
        || !session.run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, QString::number(window), u"-e"_s, u"0,0,0,560,1300"_s}))
        return std::nullopt;
    return app.awaitWhere(path).at;
}

} // namespace

class TestUpdateWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_keys;
    QString m_privateKey;
    QByteArray m_publicKey;

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::inOwnNetworkNamespace())
            QSKIP("ip netns is unavailable (needs root and iproute2): the application is not started");
        if (!systemCertificates->error().isEmpty())
            QSKIP(qPrintable(u"no private mount namespace: "_s + systemCertificates->error()));
        for (const QString &tool : {u"xdotool"_s, u"openssl"_s})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(tool + u" is not installed (scripts/setup installs it)"_s));
        QVERIFY2(test::testCa().isValid(), qPrintable(test::testCa().error));
        // The application trusts the test authority only as the system's store holds it.
        QVERIFY(systemCertificates->add(test::testCa().caPem));
        m_privateKey = m_keys.filePath(u"signing.pem"_s);
        const QString publicKey = m_keys.filePath(u"signing.pub.pem"_s);
        const auto made = openssl({u"genpkey"_s, u"-algorithm"_s, u"ed25519"_s, u"-out"_s, m_privateKey});
        QVERIFY2(!made, qPrintable(made.value_or(QString())));
        const auto extracted = openssl({u"pkey"_s, u"-in"_s, m_privateKey, u"-pubout"_s, u"-out"_s, publicKey});
        QVERIFY2(!extracted, qPrintable(extracted.value_or(QString())));
        m_publicKey = test::contentOf(publicKey);
        QVERIFY(m_publicKey.startsWith("-----BEGIN PUBLIC KEY-----"));
    }

    // The settings page's check finds the release on the configured host and shows it; Update
    // Now starts its installer only when the signature verifies, and else says why.
    void updateFromTheSettingsPage_data()
    {
        QTest::addColumn<QString>("signature"); // signed, none, flipped
        QTest::addColumn<QString>("toast");     // empty: the installer runs
        QTest::newRow("signed") << u"signed"_s << QString();
        QTest::newRow("unsigned") << u"none"_s
                                  << u"Download failed: Installer signature download failed: HTTP 404"_s;
        QTest::newRow("badly signed") << u"flipped"_s << u"Download failed: Installer signature does not verify"_s;
    }

    void updateFromTheSettingsPage()
    {
        QFETCH(QString, signature);
        QFETCH(QString, toast);
        test::DesktopSession session(QSize(1280, 1400));
        if (!session.isReady())
            QSKIP(qPrintable(session.skipReason()));
        test::TempEnv env;

        // The release: a stand-in installer that writes how many arguments it got, signed with
        // the test's key by the openssl program, as the release steps sign.
        const QString marker = env.filePath(u"installed"_s);
        const QByteArray program = "#!/bin/sh\necho \"$#\" > '" + marker.toUtf8() + "'\n";
        const QString installerPath = env.filePath(u"setup.run"_s);
        QVERIFY(test::writeFile(installerPath, program));
        const auto signing = openssl({u"pkeyutl"_s, u"-sign"_s, u"-rawin"_s, u"-inkey"_s, m_privateKey, u"-in"_s,
                                      installerPath, u"-out"_s, installerPath + u".sig"_s});
        QVERIFY2(!signing, qPrintable(signing.value_or(QString())));
        QByteArray sig = test::contentOf(installerPath + u".sig"_s);
        QCOMPARE(sig.size(), 64);
        if (signature == u"flipped"_s)
            sig[10] = char(sig[10] ^ 0x01);

        // Reached as "localhost", the name the test authority's certificate is for.
        test::UpdateHost host;
        const QString authority = u"localhost:"_s + QString::number(host.port());
        host.set("/files/setup.run", {200, program});
        if (signature != u"none"_s)
            host.set("/files/setup.run.sig", {200, sig});
        host.manifest(serializeJson(Json{
            {"platforms",
             {{"linux",
               {{"version", "9.9.9"},
                {"buildNumber", 1},
                {"url", QString(u"https://"_s + authority + u"/files/setup.run"_s).toStdString()},
                {"releaseNotes", "<b>x</b>"},
                {"size", 524288}}}}}}));
        QVERIFY(test::writeFileTree(env.path(), {{u"config/varnesk/preferences.json"_s,
                                                   serializeJson(Json{{"tv_locale", "en"},
                                                                      {"tv_theme", "light"},
                                                                      {"tv_update_host", authority.toStdString()},
                                                                      {"tv_update_public_key",
                                                                       m_publicKey.toStdString()}})}}));

        QProcessEnvironment environment = session.environment();
        environment.insert(u"VARNESK_INSTANCE_PORT"_s, QString::number(test::freeLoopbackPort()));
        // No session bus: no keyring is touched, the sealing key goes into a private file.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
        // The installer is downloaded into the test's folder.
        QVERIFY(QDir().mkpath(env.filePath(u"tmp"_s)));
        environment.insert(u"TMPDIR"_s, env.filePath(u"tmp"_s));
        test::ProbedProcess app(QStringLiteral(VARNESK_APP_PROBE), {u"--verbose"_s}, environment, startTimeout);
        QVERIFY2(app.awaitLine("probe ready"), app.report().constData());

        const auto settings = app.awaitWhere(u"roomRail/railSettingsButton"_s);
        QVERIFY2(settings.at, app.report().constData());
        QVERIFY(session.click(*settings.at));
        const auto check = showTile(app, session, u"settingsPage/updateTile"_s);
        QVERIFY2(check, app.report().constData());
        QVERIFY(session.click(*check));

        // The dialog of the release, its notes as they were written.
        QVERIFY2(app.awaitText(u"Version: 9.9.9"_s).at, app.report().constData());
        QVERIFY2(app.text(u"Size: 0.5 MB"_s).at, app.report().constData());
        QVERIFY2(app.text(u"<b>x</b>"_s).at, app.report().constData());
        QCOMPARE(host.requests().value(0), "/varnesk/latest.json"_ba);

        const auto updateNow = app.text(u"Update Now"_s);
        QVERIFY2(updateNow.at, app.report().constData());
        QVERIFY(session.click(*updateNow.at));
        if (toast.isEmpty()) {
            QVERIFY2(app.await([&] { return test::contentOf(marker) == "0\n"; }), app.report().constData());
            QVERIFY2(app.printed("Installer downloaded: " + env.filePath(u"tmp/varnesk-update-"_s).toUtf8()),
                     app.report().constData());
        } else {
            const QByteArray shown = "ToastCenter: Shown: " + toast.toUtf8() + '\n';
            QVERIFY2(app.await([&] { return app.printed(shown); }), app.report().constData());
            QVERIFY(!QFile::exists(marker));
        }
        // Either way the dialog has closed once the download is over.
        QVERIFY2(app.awaitTextGone(u"Version: 9.9.9"_s), app.report().constData());
        QVERIFY(host.requests().contains("/files/setup.run"));
    }
};

int main(int argc, char **argv)
{
    if (const auto code = test::rerunInOwnNetworkNamespace(argc, argv))
        return *code;
    // While the process has one thread; inside the test's own network namespace only.
    if (test::inOwnNetworkNamespace())
        systemCertificates = std::make_unique<test::IsolatedSystemCertificates>();
    int code = 0;
    {
        QCoreApplication app(argc, argv);
        TestUpdateWindow test;
        code = QTest::qExec(&test, argc, argv);
    }
    systemCertificates.reset();
    return code;
}

#include "tst_updatewindow.moc"
