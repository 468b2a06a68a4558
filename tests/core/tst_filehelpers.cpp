/*
 * Checks the suffix test for image and video names, the video duration probe, and the helpers that
 * open a file or reveal it in its folder. For the last two, a RecordingOpener is registered in
 * place of the desktop; it notes the URL it gets and accepts or refuses, and the tests compare
 * that with the awaited result and the captured warnings. The opener is registered before the call
 * and replaced with nullptr at the end of the test.
 */
#include "core/filekinds.h"
#include "core/filereveal.h"
#include "core/videometadata.h"
#include "platform/documentopener.h"
#include "support/awaitresult.h"
#include "support/registeredopener.h"
#include "support/logcapture.h"
#include "support/tempenv.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Records what would be handed to the desktop instead of starting anything.
class RecordingOpener : public IDocumentOpener
{
public:
    // The URL is stored before the answer is chosen, so a refused call is counted too. The error
    // text is written just when refusing and when the caller passed a pointer.
    bool open(const QUrl &url, QString *error) override
    {
        opened << url;
        if (refuse && error)
            *error = u"no application for this type"_s;
        return !refuse;
    }

    QList<QUrl> opened;
    bool refuse = false;
};

// Makes a one-byte file and returns its path, so the call can be nested inside another. A failure
// aborts the whole run through qFatal, since later checks would mean nothing without the file.
QString touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class TestFileHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // No session bus: nothing on this machine's desktop is started.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnesk-test-bus");
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("video");
        QTest::newRow("upper-case image") << u"PHOTO.JPG"_s << true << false;
        QTest::newRow("mixed-case video") << u"clip.MOV"_s << false << true;
        QTest::newRow("heif") << u"a.heif"_s << true << false;
        QTest::newRow("3gp") << u"a.3gp"_s << false << true;
        QTest::newRow("ends in a dot") << u"photo."_s << false << false;
        QTest::newRow("no dot") << u"photo"_s << false << false;
        QTest::newRow("double suffix") << u"archive.tar.gz"_s << false << false;
        // The last dot here sits in the folder part, so the name proper has no suffix and is
        // neither kind.
        QTest::newRow("dot in a folder") << u"photos.png/readme"_s << false << false;
        QTest::newRow("path") << u"/home/u/Pictures/cat.webp"_s << true << false;
    }

    void kinds()
    {
        QFETCH(QString, name);
        QFETCH(bool, image);
        QFETCH(bool, video);
        QCOMPARE(isImageFile(name), image);
        QCOMPARE(isVideoFile(name), video);
    }

    void videoProbeNeverYieldsADuration()
    {
        test::TempEnv env;
        test::LogCapture log;
        QCOMPARE(test::awaitResult(probeVideoDurationMs(env.filePath(u"missing.mp4"_s))), std::nullopt);
        // This file exists but holds a single byte, which is no video, so the result is the same
        // as for a missing file.
        QCOMPARE(test::awaitResult(probeVideoDurationMs(touch(env.filePath(u"clip.mp4"_s)))), std::nullopt);
        QCOMPARE(log.count(u"VideoMetadata"_s, QString()), 0);
    }

    void missingFilesAreReported()
    {
        test::TempEnv env;
        test::LogCapture log;
        auto opener = std::make_shared<RecordingOpener>();
        test::registerDocumentOpener(opener);
        const QString missing = env.filePath(u"gone.txt"_s);
        QVERIFY(!test::awaitResult(revealFileInFolder(missing)));
        QVERIFY(!test::awaitResult(openFileWithDefaultApp(missing)));
        QCOMPARE(log.count(u"FileReveal"_s, u"revealFileInFolder: file not found: "_s + missing, QtWarningMsg), 1);
        QCOMPARE(log.count(u"FileReveal"_s, u"openFileWithDefaultApp: file not found: "_s + missing, QtWarningMsg), 1);
        // A missing file is turned away before the opener is asked.
        QVERIFY(opener->opened.isEmpty());
        test::registerDocumentOpener(nullptr);
    }

    // Characters a command interpreter would act on reach the desktop as part of the one URL.
    void openHandsOverThatVeryFile_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("opened") << false;
        QTest::newRow("refused") << true;
    }

    void openHandsOverThatVeryFile()
    {
        QFETCH(bool, refuse);
        test::TempEnv env;
        test::LogCapture log;
        auto opener = std::make_shared<RecordingOpener>();
        opener->refuse = refuse;
        test::registerDocumentOpener(opener);
        const QString path = touch(env.filePath(u"a & b ^ $(c) 'd'.txt"_s));
        QCOMPARE(test::awaitResult(openFileWithDefaultApp(path)), !refuse);
        QCOMPARE(opener->opened.size(), 1);
        // Going through the URL and back must give the same path, which fails if a character such
        // as & or $ were split off or wrongly encoded.
        QCOMPARE(opener->opened.first().toLocalFile(), QFileInfo(path).absoluteFilePath());
        QCOMPARE(log.count(u"FileReveal"_s, u"openFileWithDefaultApp failed for "_s + path, QtWarningMsg),
                 refuse ? 1 : 0);
        test::registerDocumentOpener(nullptr);
    }

    void revealWithoutAFileManagerOpensTheFolder()
    {
        test::TempEnv env;
        auto opener = std::make_shared<RecordingOpener>();
        test::registerDocumentOpener(opener);
        const QString path = touch(env.filePath(u"shown.txt"_s));
        QVERIFY(test::awaitResult(revealFileInFolder(path)));
        QCOMPARE(opener->opened.size(), 1);
        // With no reachable session bus, the folder that holds the file is opened, not the file
        // itself.
        QCOMPARE(opener->opened.first().toLocalFile(), QFileInfo(path).absolutePath());

        // Capturing begins after the successful reveal, so the count of 1 belongs to the refused
        // one.
        test::LogCapture log;
        opener->refuse = true;
        QVERIFY(!test::awaitResult(revealFileInFolder(path)));
        QCOMPARE(log.count(u"FileReveal"_s, u"revealFileInFolder failed for "_s + path, QtWarningMsg), 1);
        test::registerDocumentOpener(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestFileHelpers)
#include "tst_filehelpers.moc"
