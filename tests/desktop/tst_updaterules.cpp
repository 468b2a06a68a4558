/*
 * Checks the update rules as plain functions, without a host or a download: comparing versions,
 * reading the manifest, and building or refusing URLs and file names. Most tests are a pair, a
 * _data slot that fills a table and a slot of the same name that runs once per row. Refusals come
 * as exceptions, FormatException for the manifest and UpdateException for addresses and names, so
 * those tests accept either a value or a throw, depending on the row.
 */
#include "desktop/update/updaterules.h"
#include "platform/appversion.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

// Lets the two optional types serve as column types in fraction_data().
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestUpdateRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Versions compare as three numbers. A part that is missing or not purely a number counts as
    // 0, and anything after the third is ignored.
    void semver_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // As numbers 10 beats 9; compared as text, "1.10.0" would come first.
        QTest::newRow("numbers, not text") << u"1.10.0"_s << u"1.9.9"_s << 1;
        QTest::newRow("missing part is 0") << u"1.2"_s << u"1.2.0"_s << 0;
        QTest::newRow("fourth part ignored") << u"1.2.3.9"_s << u"1.2.3"_s << 0;
        // "3-beta" is not a number, so the version reads as 1.2.0 and equals it.
        QTest::newRow("suffix counts 0") << u"1.2.3-beta"_s << u"1.2.0"_s << 0;
        // "v2" counts as 0, which makes this 0.0.0 and so older than 0.1.21.
        QTest::newRow("leading v is 0") << u"v2.0.0"_s << u"0.1.21"_s << -1;
        QTest::newRow("older") << u"0.1.20"_s << u"0.1.21"_s << -1;
        QTest::newRow("major") << u"2"_s << u"1.99.99"_s << 1;
    }
    // Only the sign of the result is compared, so compareSemver is free to return any positive or
    // negative number.
    void semver()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const int got = compareSemver(a, b);
        QCOMPARE(got > 0 ? 1 : got < 0 ? -1 : 0, order);
    }

    // The version decides first and the build number only breaks a tie. The LL suffix matters: a
    // column's values must have exactly its type, here qint64.
    void newer_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<qint64>("remoteBuild");
        QTest::addColumn<QString>("current");
        QTest::addColumn<qint64>("currentBuild");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.10.0 over 1.9.9") << u"1.10.0"_s << 0LL << u"1.9.9"_s << 5LL << true;
        // 1.2 equals 1.2.0, so the builds decide, and 16 is above 15.
        QTest::newRow("equal, higher build") << u"1.2"_s << 16LL << u"1.2.0"_s << 15LL << true;
        QTest::newRow("equal, equal build") << u"1.2"_s << 15LL << u"1.2.0"_s << 15LL << false;
        QTest::newRow("fourth part, equal build") << u"1.2.3.9"_s << 7LL << u"1.2.3"_s << 7LL << false;
        // Build 0 on the remote side does not beat 22, so a manifest without a build cannot offer
        // the running version again.
        QTest::newRow("no build anywhere") << u"0.1.21"_s << 0LL << u"0.1.21"_s << 22LL << false;
        // A build of 99 does not help, because 0.1.20 is already the lower version.
        QTest::newRow("lower version, higher build") << u"0.1.20"_s << 99LL << u"0.1.21"_s << 22LL << false;
        QTest::newRow("v2.0.0 is 0.0.0") << u"v2.0.0"_s << 99LL << u"0.1.21"_s << 22LL << false;
    }
    void newer()
    {
        QFETCH(QString, remote);
        QFETCH(qint64, remoteBuild);
        QFETCH(QString, current);
        QFETCH(qint64, currentBuild);
        QFETCH(bool, newer);
        QCOMPARE(isNewer(remote, remoteBuild, current, currentBuild), newer);
    }

    // A megabyte here is 1048576 bytes, shown with one decimal.
    void sizeLabel_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("label");
        QTest::newRow("50 MiB") << 52428800LL << u"50.0 MB"_s;
        QTest::newRow("half MiB") << 524288LL << u"0.5 MB"_s;
        QTest::newRow("zero") << 0LL << u"0.0 MB"_s;
        // The sum is 1625293 bytes, just over 1.55 times 1048576, so it rounds up to 1.6; one byte
        // less would fall below the half.
        QTest::newRow("rounds") << 1572864LL + 52429LL << u"1.6 MB"_s;
    }
    void sizeLabel()
    {
        QFETCH(qint64, size);
        QFETCH(QString, label);
        UpdateInfo info;
        info.size = size;
        QCOMPARE(info.sizeLabel(), label);
    }

    void statusText()
    {
        QCOMPARE(updateStatusText(UpdateStatus::updateAvailable), u"UpdateStatus.updateAvailable"_s);
    }

    // The text is split at the first plus sign; without one the build is empty.
    void productVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::newRow("this build") << u"0.1.21+22"_s << u"0.1.21"_s << u"22"_s;
        QTest::newRow("no build") << u"1.2.0"_s << u"1.2.0"_s << QString();
        // Later plus signs belong to the build, so this gives "1.0" and "2+3".
        QTest::newRow("first plus") << u"1.0+2+3"_s << u"1.0"_s << u"2+3"_s;
    }
    void productVersion()
    {
        QFETCH(QString, text);
        QFETCH(QString, version);
        QFETCH(QString, build);
        QCOMPARE(splitProductVersion(text), (AppVersion{version, build}));
    }

    // The expected text is a literal, so it has to change whenever the product version does.
    void thisBuildsVersion()
    {
        // Needs the namespace, since the class has a slot of the same name that would be found
        // first.
        QCOMPARE(varnesk::productVersion(), u"0.1.21+22"_s);
    }

    // Each row is a manifest read for linux with 0.1.21 build 22 running. Version, notes and size
    // are compared only where an update is expected, the error only where the row names one.
    void manifest_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome"); // 0 none, 1 up to date, 2 newer, -1 fails
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");
        const QString none;
        QTest::newRow("linux entry")
            << R"({"platforms":{"linux":{"version":"9.9.9","buildNumber":1,"url":"https://h/x.run","releaseNotes":"n","size":524288}}})"_ba
            << 2 << u"9.9.9"_s << u"n"_s << 524288LL << none;
        // The linux entry holds only a URL, so version and notes come from the top level; a size
        // given nowhere is 0.
        QTest::newRow("top-level fallbacks")
            << R"({"version":"0.2.0","releaseNotes":"top","platforms":{"linux":{"url":"https://h/x.run"}}})"_ba
            << 2 << u"0.2.0"_s << u"top"_s << 0LL << none;
        // The versions are equal, and the top-level build 23 is above 22, so this is newer.
        QTest::newRow("top-level build decides")
            << R"({"version":"0.1.21","buildNumber":23,"platforms":{"linux":{"url":"https://h/x.run"}}})"_ba
            << 2 << u"0.1.21"_s << QString() << 0LL << none;
        // Equal versions and no build anywhere leave nothing to be newer by, so the answer is up
        // to date.
        QTest::newRow("equal, no build") << R"({"version":"0.1.21","platforms":{"linux":{"url":"u"}}})"_ba << 1
                                         << none << none << 0LL << none;
        QTest::newRow("only a windows entry")
            << R"({"platforms":{"windows":{"version":"9.9.9","url":"https://h/x.exe"}}})"_ba << 0 << none << none
            << 0LL << none;
        // Missing platforms mean no update for this platform, whereas platforms of the wrong type,
        // as in a row below, are an error.
        QTest::newRow("no platforms") << R"({"version":"9.9.9"})"_ba << 0 << none << none << 0LL << none;
        QTest::newRow("build 22.0") << R"({"platforms":{"linux":{"version":"9.9.9","buildNumber":22.0,"url":"u"}}})"_ba
                                    << -1 << none << none << 0LL << u"buildNumber must be an integer"_s;
        QTest::newRow("size as text") << R"({"platforms":{"linux":{"version":"9.9.9","url":"u","size":"5"}}})"_ba
                                      << -1 << none << none << 0LL << u"size must be an integer"_s;
        QTest::newRow("version as number") << R"({"platforms":{"linux":{"version":9,"url":"u"}}})"_ba << -1 << none
                                           << none << 0LL << u"version must be a string"_s;
        // A missing version gives the same message as one of the wrong type.
        QTest::newRow("no version") << R"({"platforms":{"linux":{"url":"u"}}})"_ba << -1 << none << none << 0LL
                                    << u"version must be a string"_s;
        QTest::newRow("newer without url") << R"({"platforms":{"linux":{"version":"9.9.9"}}})"_ba << -1 << none
                                           << none << 0LL << u"url must be a string"_s;
        // The release date is only examined once the entry has turned out to be newer.
        QTest::newRow("bad releaseDate, newer")
            << R"({"releaseDate":5,"platforms":{"linux":{"version":"9.9.9","url":"u"}}})"_ba << -1 << none << none
            << 0LL << u"releaseDate must be a string"_s;
        // The same bad date, and a bad forceUpdate too, do no harm here: 0.0.1 is older than
        // 0.1.21, so the answer is reached without them.
        QTest::newRow("bad releaseDate, not newer")
            << R"({"releaseDate":5,"forceUpdate":"yes","platforms":{"linux":{"version":"0.0.1","url":"u"}}})"_ba << 1
            << none << none << 0LL << none;
        QTest::newRow("bad forceUpdate, newer")
            << R"({"forceUpdate":"yes","platforms":{"linux":{"version":"9.9.9","url":"u"}}})"_ba << -1 << none
            << none << 0LL << u"forceUpdate must be a boolean"_s;
        QTest::newRow("platforms not an object") << R"({"platforms":[1]})"_ba << -1 << none << none << 0LL
                                                 << u"platforms must be an object"_s;
        QTest::newRow("top-level array") << R"([{"version":"9.9.9"}])"_ba << -1 << none << none << 0LL
                                         << u"Update manifest must be a JSON object"_s;
        // 0xC3 opens a two-byte sequence and 0x28 cannot continue it. The error column is empty,
        // so only the failure is checked, not its wording.
        QTest::newRow("bad UTF-8") << "{\"version\":\"\xC3\x28\"}"_ba << -1 << none << none << 0LL << QString();
        QTest::newRow("not JSON") << "{version"_ba << -1 << none << none << 0LL << QString();
    }
    // A row may end by return or by FormatException. Returning where -1 was expected fails the
    // outcome comparison, and throwing where an answer was expected fails in the catch block.
    void manifest()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        QFETCH(QString, version);
        QFETCH(QString, notes);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        try {
            const ManifestAnswer answer = readManifest(body, u"linux"_s, u"0.1.21"_s, 22);
            QCOMPARE(int(answer.outcome), outcome);
            // Update details are present exactly when the outcome is 2, so callers must not read
            // them otherwise.
            QCOMPARE(answer.info.has_value(), outcome == 2);
            if (answer.info) {
                QCOMPARE(answer.info->version, version);
                QCOMPARE(answer.info->releaseNotes, notes);
                QCOMPARE(answer.info->size, size);
            }
        } catch (const FormatException &e) {
            QVERIFY2(outcome == -1, qPrintable(e.message()));
            if (!error.isEmpty())
                QCOMPARE(e.message(), error);
        }
    }

    // The name is whatever follows the last slash of these URLs. It becomes a file on disk, so
    // names that are empty, point at a folder or hold a colon or backslash are refused.
    void fileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name"); // empty: refused
        QTest::newRow("plain") << u"https://h/r/varnesk-0.2.0.run"_s << u"varnesk-0.2.0.run"_s;
        // The query is not cut off; it stays part of the file name.
        QTest::newRow("query stays") << u"https://h/x.run?a=1"_s << u"x.run?a=1"_s;
        QTest::newRow("ends with /") << u"https://h/r/"_s << QString();
        QTest::newRow("dot dot") << u"https://h/r/.."_s << QString();
        QTest::newRow("dot") << u"https://h/r/."_s << QString();
        QTest::newRow("colon") << u"https://h/a:b"_s << QString();
        QTest::newRow("backslash") << u"https://h/a\\b"_s << QString();
    }
    void fileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        try {
            // In a refusal row a normal return cannot pass: a non-empty result fails this
            // comparison, and an empty one fails the next line.
            QCOMPARE(installerFileName(url), name);
            QVERIFY(!name.isEmpty());
        } catch (const UpdateException &e) {
            QVERIFY(name.isEmpty());
            QVERIFY(e.message().startsWith(u"Installer file name is not a plain file name: "_s));
        }
    }

    void installerScheme_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << u"https://h/x.run"_s << true;
        // URL schemes ignore case, so this counts as https.
        QTest::newRow("upper-case scheme") << u"HTTPS://h/x.run"_s << true;
        QTest::newRow("http") << u"http://h/x.run"_s << false;
        QTest::newRow("file") << u"file:///tmp/x.run"_s << false;
        // The scheme is right but there is no host to connect to; it is refused with the same
        // message as a wrong scheme.
        QTest::newRow("no host") << u"https:///x.run"_s << false;
    }
    void installerScheme()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        bool ok = true;
        try {
            // The returned URL is not looked at; the test only asks whether the call throws.
            installerUrl(url);
        } catch (const UpdateException &e) {
            ok = false;
            QCOMPARE(e.message(), u"Installer URL must use https"_s);
        }
        QCOMPARE(ok, accepted);
    }

    // The suffix goes on the path, ahead of the query, so x%20y.run?v=1 becomes x%20y.run.sig?v=1
    // while port and query stay.
    void signatureAddress()
    {
        // FullyEncoded keeps %20 as it stands; the default form would show it as a space and the
        // texts would differ.
        QCOMPARE(signatureUrl(QUrl(u"https://h:8443/r/x%20y.run?v=1"_s)).toString(QUrl::FullyEncoded),
                 u"https://h:8443/r/x%20y.run.sig?v=1"_s);
    }

    // Only a bare host with an optional port is accepted. A slash, an at sign or a scheme would
    // give the finished address another meaning.
    void manifestAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url"); // empty: refused
        QTest::newRow("host") << u"updates.example.org"_s << u"https://updates.example.org/varnesk/latest.json"_s;
        QTest::newRow("host and port") << u"localhost:8443"_s << u"https://localhost:8443/varnesk/latest.json"_s;
        // Blanks alone count as no host at all.
        QTest::newRow("empty") << u"  "_s << QString();
        QTest::newRow("path") << u"h/evil"_s << QString();
        QTest::newRow("user info") << u"a@h"_s << QString();
        QTest::newRow("scheme") << u"https://h"_s << QString();
    }
    void manifestAddress()
    {
        QFETCH(QString, host);
        QFETCH(QString, url);
        try {
            QCOMPARE(manifestUrl(host).toString(), url);
            QVERIFY(!url.isEmpty());
        } catch (const UpdateException &e) {
            QVERIFY2(url.isEmpty(), qPrintable(e.message()));
            // A blank host has a message of its own, the one noHost() in the update check test
            // expects in the provider's state.
            if (host.trimmed().isEmpty())
                QCOMPARE(e.message(), u"No update host configured"_s);
        }
    }

    // An empty optional stands for an unknown fraction, which is not the same as 0.
    void fraction_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<std::optional<double>>("fraction");
        QTest::newRow("unknown") << 10LL << std::optional<qint64>() << std::optional<double>();
        // A total of 0 is treated as unknown, which also avoids dividing by it.
        QTest::newRow("zero total") << 10LL << std::optional<qint64>(0) << std::optional<double>();
        QTest::newRow("half") << 5LL << std::optional<qint64>(10) << std::optional<double>(0.5);
        // Received bytes can exceed the total when the body arrives compressed and is counted
        // after decoding; 30 of 10 is capped at 1.0.
        QTest::newRow("decoded past encoded") << 30LL << std::optional<qint64>(10) << std::optional<double>(1.0);
    }
    void fraction()
    {
        QFETCH(qint64, received);
        QFETCH(std::optional<qint64>, total);
        QFETCH(std::optional<double>, fraction);
        // Compared exactly, which works because 0.5 and 1.0 have exact binary forms; a row such as
        // one third would need care.
        QCOMPARE(downloadFraction(received, total), fraction);
    }
};



// No display is needed, as these tests touch no windows.
QTEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_updaterules.moc"
