// The checked shell-open on Linux: xdg-open's exit code says whether an application took the
// document. A stand-in xdg-open first on the PATH answers as the test tells it.

#include "desktop/desktopdocumentopener.h"
#include "support/awaitresult.h"
#include "support/filetree.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace varnesk;

class TestDocumentOpener : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_path;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath(u"bin"_s)));
        m_path = qgetenv("PATH");
        qputenv("PATH", m_dir.filePath(u"bin"_s).toLocal8Bit() + ':' + m_path);
    }

    void cleanupTestCase() { qputenv("PATH", m_path); }

    void answerOfXdgOpen_data()
    {
        QTest::addColumn<QByteArray>("end"); // the stand-in's last line
        QTest::addColumn<QString>("expected");
        QTest::newRow("taken") << "exit 0"_ba << QString();
        QTest::newRow("no application") << "exit 3"_ba << u"xdg-open found no application to take it (exit code 3)"_s;
        QTest::newRow("action failed") << "exit 4"_ba << u"xdg-open found no application to take it (exit code 4)"_s;
        QTest::newRow("crashed") << "kill -9 $$"_ba << u"xdg-open crashed"_s;
        // Runs on as the application it started: handed over once the grace has passed.
        QTest::newRow("still running") << "read line < \"$0.fifo\""_ba << QString();
    }

    void answerOfXdgOpen()
    {
        QFETCH(QByteArray, end);
        QFETCH(QString, expected);
        const QString script = m_dir.filePath(u"bin/xdg-open"_s);
        const QString arguments = m_dir.filePath(u"arguments"_s);
        QFile::remove(arguments);
        QVERIFY(test::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments.toLocal8Bit() + "'\n" + end + '\n'));
        QVERIFY(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const bool runsOn = end.startsWith("read");
        const QString fifo = script + u".fifo"_s;
        if (runsOn) {
            QFile::remove(fifo);
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        }
        // A stand-in that ends is answered when it ends, however long the machine takes.
        DesktopDocumentOpener opener(runsOn ? 100ms : 120s);
        const QString document = m_dir.filePath(u"a file & more.txt"_s);
        QCOMPARE(test::awaitResult(opener.openChecked(QUrl::fromLocalFile(document))), expected);
        QTRY_COMPARE(test::contentOf(arguments), document.toLocal8Bit() + '\n');
        if (runsOn) {
            QFile release(fifo);
            QVERIFY(release.open(QIODevice::WriteOnly));
            release.write("\n");
        }
    }
};

QTEST_GUILESS_MAIN(TestDocumentOpener)
#include "tst_documentopener.moc"
