/*
 * Exercises the JSON preference store against real files on disk. Before each test row init()
 * makes a fresh temporary environment and derives the file path from it, and cleanup() drops it,
 * so no case sees what another one wrote. The cases open a store at that path, read or change it,
 * and then judge the result from three sides: the same store's answers, the bytes on disk, and a
 * second store opened on the same path.
 */
#include "framework/errors.h"
#include "platform/platformpreferences.h"
#include "support/awaitresult.h"
#include "support/tempenv.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// The parent folders are made first, since opening a QFile for writing creates the file but not
// the folders above it.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A file that cannot be opened reads as empty, like an empty one; the callers compare with content
// that is not empty, so a missing file still fails them.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPlatformPreferences : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempEnv> m_env;
    QString m_path;

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<test::TempEnv>();
        m_path = m_env->filePath(u"config/app/preferences.json"_s);
    }
    void cleanup() { m_env.reset(); }

    void typedReads()
    {
        writeFile(m_path, R"({"s":"text","b":true,"i":42,"r":4.5,"n":null,"l":["a","b"],
                             "mixed":["a",1],"big":18446744073709551615})");
        auto store = test::awaitResult(PlatformPreferences::open(m_path));
        QCOMPARE(store->getString("s"), u"text"_s);
        QCOMPARE(store->getBool("b"), true);
        QCOMPARE(store->getInt("i"), 42);
        QCOMPARE(store->getStringList("l"), QStringList({u"a"_s, u"b"_s}));
        // A value of another type reads as absent.
        QCOMPARE(store->getString("i"), std::nullopt);
        QCOMPARE(store->getInt("s"), std::nullopt);
        // 4.5 is not cut down to 4: a number with a fraction is no integer here.
        QCOMPARE(store->getInt("r"), std::nullopt);
        // 18446744073709551615 is 2^64 - 1, above the largest signed 64-bit value, and must not
        // come back wrapped to -1.
        QCOMPARE(store->getInt("big"), std::nullopt);
        QCOMPARE(store->getBool("n"), std::nullopt);
        // One element that is no string makes the whole list absent, rather than shortening it to
        // "a".
        QCOMPARE(store->getStringList("mixed"), std::nullopt);
        QCOMPARE(store->getString("missing"), std::nullopt);
    }

    void writesArePrivateAndSurviveReopening()
    {
        {
            auto store = test::awaitResult(PlatformPreferences::open(m_path));
            store->put("tv_alias", u"Desk"_s.toStdString());
            store->put("tv_port", 1234);
            store->remove("tv_port");
        }
        // Qt reports the current user's rights in the User bits beside the Owner bits. With the
        // User bits masked out, what is left must be mode 0600, so a bit for group or others fails
        // the case.
        QCOMPARE(QFile(m_path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        auto again = test::awaitResult(PlatformPreferences::open(m_path));
        QCOMPARE(again->getString("tv_alias"), u"Desk"_s);
        QCOMPARE(again->getInt("tv_port"), std::nullopt);
        // A visible temporary or backup file left behind by the writes would be a second entry.
        QCOMPARE(QDir(QFileInfo(m_path).absolutePath()).entryList(QDir::Files),
                 QStringList{u"preferences.json"_s});
    }

    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"tv_alias\": ");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        QTest::newRow("bad UTF-8") << QByteArray("{\"tv_alias\": \"\xff\"}");
    }

    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        writeFile(m_path, content);
        // Has to be registered before open(), which gives the warning; the test also fails if no
        // such message comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"holds no JSON object"_s));
        auto store = test::awaitResult(PlatformPreferences::open(m_path));
        QCOMPARE(store->getString("tv_alias"), std::nullopt);
        // Opening alone leaves the damaged bytes where they are. The put() below is what moves
        // them to the backup path.
        QCOMPARE(readFile(m_path), content);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"kept as"_s));
        store->put("tv_alias", "Desk");
        QVERIFY(store->backupPath());
        QCOMPARE(readFile(*store->backupPath()), content);
        QCOMPARE(test::awaitResult(PlatformPreferences::open(m_path))->getString("tv_alias"), u"Desk"_s);
    }

    void failedWriteKeepsMemoryAsTheFileWas()
    {
        auto store = test::awaitResult(PlatformPreferences::open(m_path));
        store->put("tv_alias", "Desk");
        // A folder where the file should be: every write fails.
        QVERIFY(QFile::remove(m_path));
        QVERIFY(QDir().mkpath(m_path));
        QVERIFY_THROWS_EXCEPTION(VarneskException, store->put("tv_alias", "Other"));
        // The failed put() must not leave "Other" in memory, or the store would answer with a
        // value that was not saved.
        QCOMPARE(store->getString("tv_alias"), u"Desk"_s);
    }
};

QTEST_GUILESS_MAIN(TestPlatformPreferences)
#include "tst_platformpreferences.moc"
