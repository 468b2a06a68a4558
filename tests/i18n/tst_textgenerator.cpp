/*
 * Runs the text generator as a child process over small JSON tables and judges it by its exit
 * code, its standard error and whether texts.cpp appears. A row of faults_data() holds just the
 * files that differ from the base tables; faults() lays them over the base, writes the result to a
 * fresh directory and calls generate(). projectTables() puts the project's own tables through the
 * same call. The interpreter, the script and those tables are found through environment variables,
 * so the tests need them set.
 */
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

using Files = QMap<QString, QByteArray>;

namespace {

// Small base tables that every case starts from; a case adds or replaces files.
const Files baseFiles{
    {u"en.json"_s,
     R"({"appName": "Varnesk", "general": {"open": "Open"},
         "tray": {"open": "@:general.open", "close": "Quit"},
         "settingsTab": {"update": {"version": "Version: {version}"}},
         "chat": {"local": "Local"}})"_ba},
    {u"zh-CN.json"_s,
     R"({"appName": "Varnesk", "general": {"open": "打开"},
         "tray": {"open": "@:general.open", "close": "退出"},
         "settingsTab": {"update": {"version": "版本: {version}"}},
         "chat": {"local": "本机"}})"_ba},
};

struct Run
{
    // Stays -1 when no result could be read. That is neither the 0 nor the 1 the tests compare
    // with, so such a run fails both kinds of row.
    int exitCode = -1;
    QString errors;
};

// Blocks until the child ends. A failed start and a run past 60 seconds both make
// waitForFinished() return false, and the caller then gets a default Run.
Run generate(const QString &source, const QString &output)
{
    QProcess process;
    process.start(qEnvironmentVariable("VARNESK_PYTHON"),
                  {qEnvironmentVariable("VARNESK_TEXT_GENERATOR"), u"--source"_s, source,
                   u"--output"_s, output});
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TestTextGenerator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("VARNESK_TEXT_GENERATOR")));
    }

    // A fault fails the run with "<file>: <key>: <reason>" on standard error.
    void faults_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("error");
        // An empty error marks a row that must succeed. Here a locale outside the base ones holds
        // a single key and leaves out the rest.
        QTest::newRow("valid") << Files{{u"de.json"_s, R"({"tray": {"close": "Ende"}})"_ba}}
                               << QString();
        QTest::newRow("stray key in another locale")
            << Files{{u"de.json"_s, R"({"chat": {"local": "Lokal"}})"_ba}}
            << u"de.json: chat.local: this key is translated only in the base locales"_s;
        QTest::newRow("unknown key")
            << Files{{u"de.json"_s, R"({"general": {"nope": "x"}})"_ba}}
            << u"de.json: general.nope: unknown key"_s;
        // A row replaces whole files and does not merge their JSON, so one that changes a base
        // locale repeats its other keys; otherwise they would count as missing too.
        QTest::newRow("unknown key in a base locale")
            << Files{{u"zh-CN.json"_s, R"({"appName": "Varnesk", "general": {"open": "打开",
                    "nope": "x"}, "tray": {"open": "@:general.open", "close": "退出"},
                    "settingsTab": {"update": {"version": "版本: {version}"}},
                    "chat": {"local": "本机"}})"_ba}}
            << u"zh-CN.json: general.nope: unknown key"_s;
        QTest::newRow("parameter in another locale")
            << Files{{u"fr.json"_s, R"({"tray": {"close": "Quitter {name}"}})"_ba}}
            << u"fr.json: tray.close: parameter {name} outside the base locales"_s;
        QTest::newRow("broken link")
            << Files{{u"de.json"_s, R"({"tray": {"open": "@:general.nope"}})"_ba}}
            << u"de.json: tray.open: broken link to general.nope"_s;
        // de.json has no tray.open of its own. The key is a link in the base tables, and that is
        // enough to refuse it as a target.
        QTest::newRow("link to a link")
            << Files{{u"de.json"_s, R"({"general": {"open": "@:tray.open"}})"_ba}}
            << u"de.json: general.open: links to tray.open, which is itself a link"_s;
        // Both texts have one parameter; {ver} against {version} shows that names are compared,
        // not counts.
        QTest::newRow("parameters differ between the base locales")
            << Files{{u"zh-CN.json"_s, R"({"appName": "Varnesk", "general": {"open": "打开"},
                    "tray": {"open": "@:general.open", "close": "退出"},
                    "settingsTab": {"update": {"version": "版本: {ver}"}},
                    "chat": {"local": "本机"}})"_ba}}
            << u"zh-CN.json: settingsTab.update.version: its parameters differ from en.json"_s;
        QTest::newRow("key missing from the second base locale")
            << Files{{u"zh-CN.json"_s, R"({"appName": "Varnesk", "general": {"open": "打开"},
                    "tray": {"open": "@:general.open", "close": "退出"},
                    "settingsTab": {"update": {"version": "版本: {version}"}}})"_ba}}
            << u"zh-CN.json: chat.local: missing from the second base locale"_s;
        QTest::newRow("not a string") << Files{{u"de.json"_s, R"({"appName": 3})"_ba}}
                                      << u"de.json: appName: a text must be a string"_s;
        QTest::newRow("duplicate key")
            << Files{{u"de.json"_s, R"({"appName": "A", "appName": "B"})"_ba}}
            << u"de.json: cannot read: duplicate key 'appName'"_s;
        // The expected text stops early because faults() searches for it within the output, so the
        // detail that follows may vary.
        QTest::newRow("broken JSON") << Files{{u"de.json"_s, R"({"appName": )"_ba}}
                                     << u"de.json: cannot read"_s;
        QTest::newRow("file name not a tag") << Files{{u"german.json"_s, "{}"_ba}}
                                             << u"german.json: the file name must be a language tag"_s;
    }

    void faults()
    {
        QFETCH(Files, files);
        QFETCH(QString, error);
        QTemporaryDir source;
        QTemporaryDir output;
        Files all = baseFiles;
        // For a file name present in both maps, QMap::insert() keeps the row's version.
        all.insert(files);
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            // The file object dies at the end of each pass, which flushes and closes it before the
            // generator reads the directory.
            QFile file(source.filePath(it.key()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        const Run run = generate(source.path(), output.path());
        if (error.isEmpty()) {
            QCOMPARE(run.errors, QString());
            QCOMPARE(run.exitCode, 0);
            QVERIFY(QFileInfo::exists(output.filePath(u"texts.cpp"_s)));
        } else {
            QCOMPARE(run.exitCode, 1);
            // filePath() puts the source directory in front of the whole message, so "de.json:
            // cannot read" must appear with the full path of the file.
            QVERIFY2(run.errors.contains(QDir(source.path()).filePath(error)),
                     qPrintable(run.errors));
            QVERIFY(!QFileInfo::exists(output.filePath(u"texts.cpp"_s)));
        }
    }

    void projectTables()
    {
        QTemporaryDir output;
        const Run run = generate(qEnvironmentVariable("VARNESK_TEXT_SOURCES"), output.path());
        // Output on standard error fails the test even when the exit code is 0.
        QCOMPARE(run.errors, QString());
        QCOMPARE(run.exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestTextGenerator)
#include "tst_textgenerator.moc"
