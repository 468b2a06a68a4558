#include "desktop/update/installersignature.h"
#include "desktop/update/updatenotifier.h"
#include "framework/json.h"
#include "framework/provider/providercontainer.h"
#include "providers/settingsproviders.h"
#include "support/awaitresult.h"
#include "support/logcapture.h"
#include "support/preferencesenv.h"
#include "support/testca.h"
#include "support/testtls.h"
#include "support/updatehost.h"

#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>
#include <openssl/pem.h>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

// An Ed25519 key pair of the test, its public half as PEM.
struct SigningKey
{
    // Holds the OpenSSL key with EVP_PKEY_free as its deleter; copies of a SigningKey share the
    // one key.
    std::shared_ptr<EVP_PKEY> key;
    QByteArray publicPem;

    // Generates a new random key on each construction. The wrong-key cases rely on this: a second
    // SigningKey() never matches m_key.
    SigningKey()
    {
        key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key.get());
        char *data = nullptr;
        // The pointer leads into the BIO's own buffer, which is not null-terminated. The bytes are
        // therefore copied by length, and before BIO_free releases them.
        const long size = BIO_get_mem_data(bio, &data);
        publicPem = QByteArray(data, size);
        BIO_free(bio);
    }

    // Gives the raw signature bytes, with no encoding around them, which is the form the .sig
    // files are served in.
    QByteArray sign(const QByteArray &message) const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // An Ed25519 signature is 64 bytes, so the buffer can be sized up front. The length goes
        // in as the capacity and comes back as the bytes written.
        QByteArray signature(64, '\0');
        size_t length = size_t(signature.size());
        // Ed25519 does its own hashing, so the digest has to be null, and the message must be
        // signed in one EVP_DigestSign call rather than fed in pieces.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return signature;
    }
};

// A file that is not there yet reads as empty, so callers can poll this until the detached
// installer has written its marker.
QByteArray readMarker(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The URL and version are pasted into the JSON unescaped, so they must not hold quotes or
// backslashes. The default 9.9.9 is newer than the 0.1.21 that container() reports. The size is
// fixed, whatever the served script's length: 524288 / 1048576 gives the "0.5 MB" that check()
// expects.
QByteArray manifestFor(const QString &url, const QString &version = u"9.9.9"_s)
{
    return (uR"({"platforms":{"linux":{"version":")"_s + version + uR"(","buildNumber":1,"url":")"_s + url
            + uR"(","size":524288}}})"_s)
        .toUtf8();
}

} // namespace

// Members are the knobs of a test: init() puts them back before each row, and container() turns
// them into an UpdateEnvironment. The signing key and the marker folder last for the whole run.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<UpdateHost> m_host;
    SigningKey m_key;
    // The key handed to the client, apart from m_key which signs. Clearing it leaves the signature
    // good but the client without a key.
    QByteArray m_publicKey;
    std::chrono::milliseconds m_headTimeout{5000};
    // Outlives the single tests because installers run detached and may write their marker a
    // little after startDownload has finished.
    QTemporaryDir m_markers;

    // Overrides only the update environment; the notifier and its rules are the application's own.
    std::unique_ptr<ProviderContainer> container()
    {
        UpdateEnvironment env;
        const QString host = m_host->host();
        // The lambda owns a copy of the host text, so it does not reach back into m_host.
        // Replacing m_host after this point has no effect on the container.
        env.host = [host] { return host; };
        const QByteArray key = m_publicKey;
        env.publicKeyPem = [key] { return key; };
        env.platform = u"linux"_s;
        env.currentVersion = [] { return AppVersion{u"0.1.21"_s, u"22"_s}; };
        env.headTimeout = m_headTimeout;
        // The installer is truly started, which is why the served program has to be a harmless
        // script.
        env.startInstaller = startInstallerDetached;
        return std::make_unique<ProviderContainer>(
            std::vector<ProviderOverride>{updateEnvironmentProvider.overrideWithValue(env)});
    }

    // A stand-in installer: writes how many arguments it got next to the marker path.
    QByteArray installer(const QString &marker) const
    {
        // The shell replaces $# with its argument count, so a start without arguments leaves "0"
        // and a newline in the marker. The path stands in single quotes and must not contain one
        // itself.
        return "#!/bin/sh\necho \"$#\" > '" + marker.toUtf8() + "'\n";
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here, in initTestCase, skips the whole class, as no test can do without the
        // certificate authority.
        if (!testCa().isValid())
            QSKIP(qPrintable(testCa().error));
        // Has to come before the first connection, because the client checks certificates for
        // real, as untrustedCertificate() shows.
        trustTestCa();
    }

    // Runs before each data row, so a row that cleared the key, shortened the timeout or swapped
    // the host leaves nothing behind for the next.
    void init()
    {
        m_host = std::make_unique<UpdateHost>();
        m_publicKey = m_key.publicPem;
        m_headTimeout = std::chrono::milliseconds(5000);
    }

    // Runs after the test function has returned, so the containers local to it are gone before
    // their host is.
    void cleanup() { m_host.reset(); }

    // An empty error with available false means a quiet "nothing to do", which is a different
    // result from a failed check.
    void check_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::newRow("linux entry") << 200 << manifestFor(u"https://h/x.run"_s) << true << QString();
        // Same version as the running one, so the build numbers decide: 1 against 22 is not newer.
        QTest::newRow("up to date") << 200 << manifestFor(u"https://h/x.run"_s, u"0.1.21"_s) << false << QString();
        // A manifest without an entry for this platform is no error; it leaves a warning in the
        // log and the state untouched.
        QTest::newRow("windows only") << 200 << R"({"platforms":{"windows":{"version":"9.9.9","url":"u"}}})"_ba
                                      << false << QString();
        QTest::newRow("404") << 404 << "{}"_ba << false << u"Update check failed: HTTP 404"_s;
        // 22.0 is written as a floating-point number, and the build number is refused although its
        // value is whole.
        QTest::newRow("build 22.0") << 200 << R"({"platforms":{"linux":{"version":"9.9.9","buildNumber":22.0,"url":"u"}}})"_ba
                                    << false << u"buildNumber must be an integer"_s;
        // The byte 0xff cannot occur in UTF-8, so the body is refused for its encoding.
        QTest::newRow("bad UTF-8") << 200 << "{\"version\":\"\xff\"}"_ba << false << u"UTF-8"_s;
        QTest::newRow("array") << 200 << "[]"_ba << false << u"Update manifest must be a JSON object"_s;
    }
    // checkUpdate gives false both for no update and for a failure, so the state has to be read to
    // tell the two apart.
    void check()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, available);
        QFETCH(QString, error);
        // Made before the check so that it catches the messages written during it.
        LogCapture log;
        m_host->set("/varnesk/latest.json", {status, body});
        const auto scope = container();
        const bool got = awaitResult(scope->notifier(updateProvider)->checkUpdate());
        QCOMPARE(got, available);
        const UpdateState state = scope->read(updateProvider);
        if (available) {
            QCOMPARE(state.status, UpdateStatus::updateAvailable);
            QCOMPARE(state.updateInfo->version, u"9.9.9"_s);
            QCOMPARE(state.updateInfo->sizeLabel(), u"0.5 MB"_s);
        } else if (error.isEmpty()) {
            QCOMPARE(state, UpdateState{});
        } else {
            QCOMPARE(state.status, UpdateStatus::error);
            QVERIFY2(state.errorMessage->contains(error), qPrintable(*state.errorMessage));
            QCOMPARE(log.count(u"UpdateProvider"_s, u"Update check failed: "_s, QtWarningMsg), 1);
        }
        // This row and "up to date" end in the same empty state; only the log shows which path was
        // taken.
        if (QByteArray(QTest::currentDataTag()) == "windows only")
            QCOMPARE(log.count(u"UpdateChecker"_s, u"No download URL for platform: linux"_s, QtWarningMsg), 1);
        if (QByteArray(QTest::currentDataTag()) == "up to date")
            QCOMPARE(log.count(u"UpdateChecker"_s, u"App is up to date (0.1.21+22)"_s), 1);
    }

    // The platform's checks decide: a certificate no authority signed is refused.
    void untrustedCertificate()
    {
        // Replaces the host from init() before container() copies the address. The pair's own
        // certificate is served in place of one the test authority issued.
        m_host = std::make_unique<UpdateHost>(TlsIdentity{testTlsPair(0).keyPem, testTlsPair(0).certificatePem});
        m_host->manifest(manifestFor(u"https://h/x.run"_s));
        const auto scope = container();
        QVERIFY(!awaitResult(scope->notifier(updateProvider)->checkUpdate()));
        QCOMPARE(scope->read(updateProvider).status, UpdateStatus::error);
        // The connection fails in the TLS handshake, so not even the manifest request reaches the
        // host.
        QVERIFY(m_host->requests().isEmpty());
    }

    void headThatNeverComes()
    {
        // Shortened before container() copies it; the same 300 shows up in the error text below.
        m_headTimeout = std::chrono::milliseconds(300);
        m_host->manifest(manifestFor(u"https://h/x.run"_s));
        m_host->holdManifest();
        const auto scope = container();
        QVERIFY(!awaitResult(scope->notifier(updateProvider)->checkUpdate()));
        const UpdateState state = scope->read(updateProvider);
        QCOMPARE(state.status, UpdateStatus::error);
        QVERIFY2(state.errorMessage->contains(u"No response head within 300 ms"_s), qPrintable(*state.errorMessage));
    }

    // Builds its own environment because container() always supplies a host. The empty host must
    // end in its own message, not in a network error.
    void noHost()
    {
        UpdateEnvironment env;
        env.host = [] { return QString(); };
        env.platform = u"linux"_s;
        const auto scope = std::make_unique<ProviderContainer>(
            std::vector<ProviderOverride>{updateEnvironmentProvider.overrideWithValue(env)});
        QVERIFY(!awaitResult(scope->notifier(updateProvider)->checkUpdate()));
        QCOMPARE(scope->read(updateProvider).errorMessage, u"No update host configured"_s);
    }

    // Each row breaks one link of the chain from URL to key. The URL rows expect the URL's message
    // although the signature is good.
    void download_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("signature"); // good, flipped, wrongKey, missing, oversized
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("urlOverride"); // "" : the served installer
        QTest::addColumn<QString>("error");       // empty: the installer runs
        QTest::newRow("good") << u"setup.run"_s << u"good"_s << true << QString() << QString();
        // Served without a length, so the download has to succeed with no total to measure
        // progress against.
        QTest::newRow("good, no length") << u"chunked.run"_s << u"good"_s << true << QString() << QString();
        QTest::newRow("flipped byte") << u"setup.run"_s << u"flipped"_s << true << QString()
                                      << u"Installer signature does not verify"_s;
        QTest::newRow("wrong key") << u"setup.run"_s << u"wrongKey"_s << true << QString()
                                   << u"Installer signature does not verify"_s;
        QTest::newRow("missing sig") << u"setup.run"_s << u"missing"_s << true << QString()
                                     << u"Installer signature download failed: HTTP 404"_s;
        // 2048 bytes are served against a limit of 1024, so the signature is refused for its size
        // before its content matters.
        QTest::newRow("oversized sig") << u"setup.run"_s << u"oversized"_s << true << QString()
                                       << u"larger than 1024 bytes"_s;
        QTest::newRow("short sig") << u"setup.run"_s << u"short"_s << true << QString()
                                   << u"Installer signature must be 64 bytes"_s;
        // The signature is good here; a client without a key must refuse rather than skip the
        // check.
        QTest::newRow("no key") << u"setup.run"_s << u"good"_s << false << QString()
                                << u"No update signing key configured"_s;
        // Nothing has to listen at this address, since the URL is refused before anything is
        // fetched.
        QTest::newRow("http") << u"setup.run"_s << u"good"_s << true << u"http://127.0.0.1:1/files/setup.run"_s
                              << u"Installer URL must use https"_s;
        // The part after the last slash is empty, so the message ends right after the colon and
        // space.
        QTest::newRow("ends with /") << u"setup.run"_s << u"good"_s << true << u"https://127.0.0.1:1/files/"_s
                                     << u"Installer file name is not a plain file name: "_s;
        QTest::newRow("dot dot") << u"setup.run"_s << u"good"_s << true << u"https://127.0.0.1:1/files/.."_s
                                 << u"Installer file name is not a plain file name: .."_s;
        QTest::newRow("colon") << u"setup.run"_s << u"good"_s << true << u"https://127.0.0.1:1/files/a:b"_s
                               << u"Installer file name is not a plain file name: a:b"_s;
        // download() never puts this name on the host but still serves its signature, so the 404
        // is the installer's own.
        QTest::newRow("installer 404") << u"absent.run"_s << u"good"_s << true << QString()
                                       << u"Download failed: HTTP 404"_s;
    }
    // Serves the row's files, checks, downloads, then compares the final state, the log and the
    // marker. A refused installer must leave no marker.
    void download()
    {
        QFETCH(QString, name);
        QFETCH(QString, signature);
        QFETCH(bool, withKey);
        QFETCH(QString, urlOverride);
        QFETCH(QString, error);
        LogCapture log;
        // One marker per row, so a script started by one row cannot satisfy another: "good, no
        // length" writes to "good,_no_length".
        const QString marker = m_markers.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        const QByteArray program = installer(marker);
        const QByteArray path = "/files/" + name.toUtf8();
        if (name != u"absent.run"_s)
            m_host->set(path, {200, program, name == u"chunked.run"_s});
        // Signed over exactly the bytes being served; the branches below then spoil the signature,
        // not the program.
        QByteArray sig = m_key.sign(program);
        if (signature == u"flipped"_s)
            sig[5] = char(sig[5] ^ 0x01);
        else if (signature == u"wrongKey"_s)
            sig = SigningKey().sign(program);
        else if (signature == u"oversized"_s)
            sig = QByteArray(2048, 'x');
        else if (signature == u"short"_s)
            sig = sig.left(63);
        if (signature != u"missing"_s)
            m_host->set(path + ".sig", {200, sig});
        // Must stay ahead of container(), which copies the key.
        if (!withKey)
            m_publicKey.clear();
        const QString url = urlOverride.isEmpty() ? m_host->url(name) : urlOverride;
        m_host->manifest(manifestFor(url));

        const auto scope = container();
        QList<UpdateState> states;
        // Progress is passing and gone from the final state, so the states are recorded as they
        // come, starting before the check.
        auto watch = scope->listen<UpdateState>(updateProvider, [&](const auto &, const UpdateState &s) { states.append(s); });
        const auto notifier = scope->notifier(updateProvider);
        // The check must succeed even in rows with a bad URL: the address is only judged once the
        // download starts.
        QVERIFY(awaitResult(notifier->checkUpdate()));
        awaitResult(notifier->startDownload());
        const UpdateState state = scope->read(updateProvider);
        for (const UpdateState &s : std::as_const(states))
            QVERIFY(s.downloadProgress >= 0.0 && s.downloadProgress <= 1.0);
        if (error.isEmpty()) {
            // After a successful start the state is back to its default. The script runs in a
            // process of its own, so its marker is waited for.
            QCOMPARE(state, UpdateState{});
            // The stand-in says it got no arguments.
            QTRY_COMPARE_WITH_TIMEOUT(readMarker(marker), "0\n"_ba, 20000);
            const bool sawProgress = std::any_of(states.cbegin(), states.cend(), [](const UpdateState &s) {
                return s.status == UpdateStatus::downloading && s.downloadProgress > 0.0;
            });
            // Without a length the bar stays indeterminate.
            QCOMPARE(sawProgress, name != u"chunked.run"_s);
            QCOMPARE(log.count(u"UpdateProvider"_s, u"Installer downloaded: "_s), 1);
        } else {
            QCOMPARE(state.status, UpdateStatus::error);
            QVERIFY2(state.errorMessage->contains(error), qPrintable(*state.errorMessage));
            QCOMPARE(log.count(u"UpdateProvider"_s, u"Download failed: "_s, QtWarningMsg), 1);
            QVERIFY(!QFile::exists(marker));
        }
    }

    // The host and key as the preferences hold them, through the application's own provider
    // chain: the stored key decides which signature verifies.
    void storedHostAndKey_data()
    {
        QTest::addColumn<bool>("storedKeySigned");
        QTest::newRow("the signing key") << true;
        QTest::newRow("another key") << false;
    }
    // The served files and signature are alike in both rows; only the key in the preferences
    // differs, so it alone decides the outcome.
    void storedHostAndKey()
    {
        QFETCH(bool, storedKeySigned);
        const QString marker = m_markers.filePath(u"stored-"_s + QString::number(storedKeySigned));
        const QByteArray program = installer(marker);
        m_host->set("/files/stored.run", {200, program});
        m_host->set("/files/stored.run.sig", {200, m_key.sign(program)});
        m_host->manifest(manifestFor(m_host->url(u"stored.run"_s)));
        PreferencesEnv prefs;
        // QFile does not create missing folders, so the folder is made first.
        QDir().mkpath(QFileInfo(prefs.path).absolutePath());
        QFile file(prefs.path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray key = storedKeySigned ? m_key.publicPem : SigningKey().publicPem;
        file.write(serializeJson(Json{{"tv_update_host", m_host->host().toStdString()},
                                      {"tv_update_public_key", key.toStdString()}}));
        // Closing flushes the text to disk before prefs.start() is called below.
        file.close();
        LogCapture log;
        // Only the persistence is overridden here, so host and key have to travel through the
        // application's own environment provider.
        const auto scope = std::make_unique<ProviderContainer>(
            std::vector<ProviderOverride>{persistenceProvider.overrideWithValue(prefs.start())});
        const auto notifier = scope->notifier(updateProvider);
        QVERIFY(awaitResult(notifier->checkUpdate()));
        // Proves that the stored host was asked. With no request at all, value(0) gives an empty
        // array and the comparison fails cleanly.
        QCOMPARE(m_host->requests().value(0), "/varnesk/latest.json"_ba);
        awaitResult(notifier->startDownload());
        if (storedKeySigned) {
            QCOMPARE(scope->read(updateProvider), UpdateState{});
            QTRY_COMPARE_WITH_TIMEOUT(readMarker(marker), "0\n"_ba, 20000);
        } else {
            QCOMPARE(scope->read(updateProvider).errorMessage, u"Installer signature does not verify"_s);
            QVERIFY(!QFile::exists(marker));
        }
    }

    // The download lives in a folder of its own that only this user can enter, the file 0600
    // until it is verified.
    void privateDownloadFolder()
    {
        const QByteArray program = installer(m_markers.filePath(u"private"_s));
        m_host->set("/files/p.run", {200, program});
        // Signed by a foreign key on purpose: the download completes but verification fails, which
        // leaves the file in its unverified state to be inspected.
        m_host->set("/files/p.run.sig", {200, SigningKey().sign(program)});
        m_host->manifest(manifestFor(m_host->url(u"p.run"_s)));
        LogCapture log;
        const auto scope = container();
        const auto notifier = scope->notifier(updateProvider);
        QVERIFY(awaitResult(notifier->checkUpdate()));
        awaitResult(notifier->startDownload());
        // The path is known only from the log line, written before the signature is checked. Its
        // prefix "Installer downloaded: " is 22 characters long, hence mid(22).
        QString path;
        for (const auto &line : log.lines())
            if (line.text.startsWith(u"Installer downloaded: "_s))
                path = line.text.mid(22);
        QVERIFY(!path.isEmpty());
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QFileInfo file(path);
        QVERIFY(!(file.permissions() & others));
        // The owner may not execute the file either, as it never passed verification.
        QVERIFY(!(file.permissions() & QFileDevice::ExeOwner));
        const QFileInfo folder(file.absolutePath());
        QVERIFY(!(folder.permissions() & others));
        // On a folder the execute bit means the right to enter it, so the owner needs it.
        QVERIFY(folder.permissions() & QFileDevice::ExeOwner);
        // Also guards the next line: if the file lay directly in the temporary folder, the test
        // would stop here instead of deleting that folder.
        QVERIFY(folder.absoluteFilePath() != QFileInfo(QDir::tempPath()).absoluteFilePath());
        QDir(folder.absoluteFilePath()).removeRecursively();
    }

    // An empty file is a valid message: its signature must verify, while a well-formed signature
    // over other content must not.
    void signatureOverEmptyFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"empty"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Success is simply returning; a refusal throws UpdateException, which would fail the
        // test.
        verifyInstallerSignature(path, m_key.sign({}), m_key.publicPem);
        QVERIFY_THROWS_EXCEPTION(UpdateException, verifyInstallerSignature(path, m_key.sign("x"), m_key.publicPem));
        // Only an Ed25519 key is taken.
        QVERIFY_THROWS_EXCEPTION(UpdateException, verifyInstallerSignature(path, m_key.sign({}), testTlsPair(0).certificatePem));
    }
};

// Runs on a QCoreApplication, so no display is needed, yet there is an event loop for the network
// work.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
