/*
 * Checks saving a received byte stream under a final name, first through saveFile and then through
 * PartFile alone. A source made by chunkSource plays the sender: it yields its chunks and then
 * std::nullopt, or throws, and runSave turns the outcome into a text to compare. The PartFile
 * tests call create, write, finish and commit in that order, or discard after a failure, and some
 * pass hooks in place of the flush calls to watch them or make them fail. Each test starts with an
 * empty inbox folder inside a fresh temporary one, so a full listing shows leftovers.
 */
#include "core/filesaver.h"
#include "core/partfile.h"
#include "framework/errors.h"
#include "support/awaitresult.h"

#include <QCryptographicHash>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// The chunk is a by-value parameter, so it is kept in the coroutine's own frame and outlives the
// caller's temporary.
QCoro::Task<std::optional<QByteArray>> ready(std::optional<QByteArray> chunk)
{
    co_return chunk;
}

// The co_return after the throw is never reached but makes the function a coroutine. Without it
// the exception would leave at the call itself and not when the task is awaited.
QCoro::Task<std::optional<QByteArray>> broken()
{
    throw SocketException(u"Connection closed before the body ended"_s);
    co_return std::nullopt;
}

// The chunks in order; with failAfter >= 0 the read after that many chunks fails. beforeChunk
// runs before each chunk is handed out, with its index.
ChunkSource chunkSource(QByteArrayList chunks, int failAfter = -1,
                        std::function<void(int)> beforeChunk = {})
{
    // The position is shared through a pointer because the lambda captures by copy: its call
    // operator could not change a plain int, and copies of the source must go on from the same
    // place.
    auto next = std::make_shared<int>(0);
    return [=]() {
        const int index = (*next)++;
        // This runs for the closing read as well: a source with one chunk that is read to its end
        // calls it with 0 and then with 1.
        if (beforeChunk)
            beforeChunk(index);
        // The default of -1 never matches, as the index starts at 0. Testing this before the end
        // of the list lets a failAfter equal to the number of chunks fail where the stream would
        // otherwise end.
        if (index == failAfter)
            return broken();
        if (index >= chunks.size())
            return ready(std::nullopt);
        return ready(chunks[index]);
    };
}

// The fill letter changes from chunk to chunk and wraps after 26, so swapped neighbours alter the
// content even though the length stays the same.
QByteArrayList pieces(int count, int size)
{
    QByteArrayList list;
    for (int i = 0; i < count; ++i)
        list << QByteArray(size, char('a' + i % 26));
    return list;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Hidden brings in dot names such as .f.part and System brings in dangling links; without them a
// leftover could go unseen. Sorting makes the result comparable with a sorted expectation.
QStringList entries(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                            | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A file that cannot be opened gives a marker text, so it is not mistaken for an empty file.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Runs a save to the end; gives its error text, or empty with the final path in *path.
QString runSave(const QString &dir, const QString &name, ChunkSource source, qint64 size,
                std::optional<QString> hash = std::nullopt, QList<qint64> *progress = nullptr,
                std::optional<QDateTime> modified = std::nullopt, QString *path = nullptr)
{
    // Only a VarneskException becomes text; another exception type passes through to the test. The
    // path is set after the await has returned, so it stays unchanged when the save fails.
    try {
        const QString saved = test::awaitResult(saveFile(
            dir, name, size, std::move(hash), std::move(source),
            [progress](qint64 n) {
                if (progress)
                    *progress << n;
            },
            std::move(modified)));
        if (path)
            *path = saved;
    } catch (const VarneskException &e) {
        return e.toString();
    }
    return {};
}

} // namespace

class TestFileSaver : public QObject
{
    Q_OBJECT

private:
    // Replaced by init() for each test function and data row; the old folder is deleted along with
    // its QTemporaryDir.
    std::unique_ptr<QTemporaryDir> m_temp;
    // Lies one level below the root, so a file that escaped through ../ would show up beside it.
    QString m_dir;

    QTemporaryDir &root() { return *m_temp; }

private Q_SLOTS:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_dir = m_temp->filePath(u"inbox"_s);
        QVERIFY(QDir().mkpath(m_dir));
    }

    void sanitize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("backslashes") << u"photos\\2024\\a.jpg"_s << u"a.jpg"_s;
        QTest::newRow("trailing slash") << u"x/y/"_s << u"y"_s;
        QTest::newRow("empty") << QString() << u"unnamed"_s;
        QTest::newRow("climb") << u"../../x"_s << u"x"_s;
        QTest::newRow("dot") << u"."_s << u"unnamed"_s;
        QTest::newRow("dot dot") << u".."_s << u"unnamed"_s;
        // The backslash counts as a separator, which leaves .. as the last part, and that is no
        // usable name.
        QTest::newRow("ends in dot dot") << u"a\\.."_s << u"unnamed"_s;
        QTest::newRow("root") << u"/"_s << u"unnamed"_s;
        QTest::newRow("hidden") << u".env"_s << u".env"_s;
        // The _s literal keeps its length, so the zero character inside is passed on and does not
        // end the string. It is dropped along with the newline, U+007F and U+0085.
        QTest::newRow("controls") << u"a\u0000b\n\u007f\u0085.txt"_s << u"ab.txt"_s;
        QTest::newRow("only controls") << u"\u0001\t"_s << u"unnamed"_s;
        // The name turns into .. once the control character is gone, so the check for dots has to
        // come after the removal.
        QTest::newRow("control before dots") << u".\u0001."_s << u"unnamed"_s;
        QTest::newRow("spaces kept") << u" a b "_s << u" a b "_s;
    }

    void sanitize()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(sanitizeFileName(name), safe);
    }

    void landsInFolder_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::newRow("folder parts") << QStringList() << u"photos\\2024\\a.jpg"_s << u"a.jpg"_s;
        QTest::newRow("second a.jpg") << QStringList{u"a.jpg"_s} << u"a.jpg"_s << u"a (1).jpg"_s;
        QTest::newRow("third a.jpg") << QStringList{u"a.jpg"_s, u"a (1).jpg"_s} << u"a.jpg"_s
                                     << u"a (2).jpg"_s;
        QTest::newRow("no extension") << QStringList{u"notes"_s} << u"notes"_s << u"notes (1)"_s;
        // The leading dot starts no extension, so the number goes at the end and not before .env.
        QTest::newRow("hidden") << QStringList{u".env"_s} << u".env"_s << u".env (1)"_s;
        QTest::newRow("last extension") << QStringList{u"a.tar.gz"_s} << u"a.tar.gz"_s
                                        << u"a.tar (1).gz"_s;
        QTest::newRow("folder of that name") << QStringList{u"y/"_s} << u"y"_s << u"y (1)"_s;
        QTest::newRow("climb") << QStringList() << u"../../x"_s << u"x"_s;
        QTest::newRow("dot dot") << QStringList() << u".."_s << u"unnamed"_s;
        QTest::newRow("trailing slash") << QStringList() << u"x/y/"_s << u"y"_s;
        QTest::newRow("empty") << QStringList() << QString() << u"unnamed"_s;
        // 125 letters of two bytes in UTF-8 plus 4 for .txt make 254, which still fits, so the
        // name must stay as it is. In the next row 200 such letters have 251 bytes left beside
        // .jpg, room for 125 of them and one spare byte, since half a letter cannot be kept.
        const QString longName = QString(125, u'ä') + u".txt"_s;
        QTest::newRow("254 bytes") << QStringList() << longName << longName;
        // Longer names are cut to the file system's 255 bytes at a character, keeping the extension.
        QTest::newRow("two-byte letters over the limit") << QStringList() << QString(200, u'ä') + u".jpg"_s
                                                         << QString(125, u'ä') + u".jpg"_s;
        // The shortened name, 251 + 4 = 255 bytes, is taken, so the stem is cut again to make room
        // for the number: 247 + 4 for the space and (1) + 4 for .txt = 255.
        QTest::newRow("over the limit, taken") << QStringList{QString(251, u'n') + u".txt"_s}
                                               << QString(300, u'n') + u".txt"_s
                                               << QString(247, u'n') + u" (1).txt"_s;
        // Here the extension by itself is too long, so the cut falls on it instead: 2 + 253 = 255.
        QTest::newRow("extension over the limit") << QStringList() << u"a."_s + QString(300, u'e')
                                                  << u"a."_s + QString(253, u'e');
        // This character takes 4 bytes in UTF-8 and two QChars, so the limit cannot be counted in
        // QChars. 62 of them and .png make 252 bytes; a 63rd would make 256.
        const QString smile = QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("four-byte letters") << QStringList() << smile.repeated(100) + u".png"_s
                                           << smile.repeated(62) + u".png"_s;
    }

    void landsInFolder()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QFETCH(QString, saved);
        for (const QString &entry : existing) {
            // A trailing slash in the table marks a folder; it is stripped further down because
            // directory listings give bare names.
            if (entry.endsWith(u'/'))
                QVERIFY(QDir(m_dir).mkdir(entry));
            else
                writeFile(QDir(m_dir).filePath(entry), "old");
        }
        QString path;
        QCOMPARE(runSave(m_dir, name, chunkSource({"hel", "lo"}), 5, std::nullopt, nullptr,
                         std::nullopt, &path),
                 QString());
        QCOMPARE(path, QDir(m_dir).filePath(saved));
        QCOMPARE(contents(path), "hello"_ba);
        QStringList expected = existing;
        for (QString &entry : expected)
            entry.remove(u'/');
        expected << saved;
        expected.sort();
        // The exact listing shows that no temporary file is left, and the one of the root shows
        // that ../../x stayed inside the inbox.
        QCOMPARE(entries(m_dir), expected);
        QCOMPARE(entries(root().path()), QStringList{u"inbox"_s});
        for (const QString &entry : existing) {
            if (!entry.endsWith(u'/'))
                QCOMPARE(contents(QDir(m_dir).filePath(entry)), "old"_ba);
        }
    }

    void failuresLeaveNothing_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<int>("failAfter");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<qint64>>("progress");
        // 8 + 4 = 12 exceeds the declared 10, so the second chunk is refused before it is reported
        // and progress holds 8 alone.
        QTest::newRow("long") << QByteArrayList{"12345678", "9012"} << -1 << qint64(10) << QString()
                              << u"FileIntegrityException: Received more bytes than declared for in\\a.bin"_s
                              << QList<qint64>{8};
        QTest::newRow("short") << QByteArrayList{"12345678"} << -1 << qint64(10) << QString()
                               << u"FileIntegrityException: Size mismatch for in\\a.bin: expected 10, got 8"_s
                               << QList<qint64>{8};
        // A size of -1 declares none, so the hash is what fails. It is judged at the end, after
        // the 5 bytes were reported.
        QTest::newRow("wrong hash") << QByteArrayList{"hello"} << -1 << qint64(-1) << sha256("hellO")
                                    << u"FileIntegrityException: SHA-256 mismatch for in\\a.bin"_s
                                    << QList<qint64>{5};
        QTest::newRow("stream error") << QByteArrayList{"hel", "lo"} << 1 << qint64(5) << QString()
                                      << u"SocketException: Connection closed before the body ended"_s
                                      << QList<qint64>{3};
        // Running totals after each 64 KiB chunk: 65536, 131072, and so on up to 48 * 65536 =
        // 3145728.
        QList<qint64> counts;
        for (int i = 1; i <= 48; ++i)
            counts << qint64(i) * 65536;
        QTest::newRow("stream error after batches written")
            << pieces(64, 65536) << 48 << qint64(64 * 65536) << QString()
            << u"SocketException: Connection closed before the body ended"_s << counts;
        // 40 chunks end one byte below the declared size and chunk 41 goes past it, so 40 totals
        // are reported.
        QTest::newRow("long after batches written")
            << pieces(64, 65536) << -1 << qint64(40 * 65536 + 1) << QString()
            << u"FileIntegrityException: Received more bytes than declared for in\\a.bin"_s
            << counts.mid(0, 40);
    }

    void failuresLeaveNothing()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(int, failAfter);
        QFETCH(qint64, size);
        QFETCH(QString, hash);
        QFETCH(QString, error);
        QFETCH(QList<qint64>, progress);
        QList<qint64> seen;
        // A null string in the table stands for no hash and becomes std::nullopt. The integrity
        // errors quote the name as it was passed, folder part included, not the name the file
        // would get.
        QCOMPARE(runSave(m_dir, u"in\\a.bin"_s, chunkSource(chunks, failAfter), size,
                         hash.isNull() ? std::nullopt : std::optional<QString>(hash), &seen),
                 error);
        QCOMPARE(seen, progress);
        QCOMPARE(entries(m_dir), QStringList());
    }

    void accepted_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("hash");
        QTest::newRow("no declared size") << QByteArrayList{"any", " length"} << qint64(-1) << QString();
        QTest::newRow("upper-case hash") << QByteArrayList{"hel", "lo"} << qint64(5)
                                         << sha256("hello").toUpper();
        QTest::newRow("empty hash") << QByteArrayList{"hello"} << qint64(5) << u""_s;
        QTest::newRow("empty body") << QByteArrayList{} << qint64(0) << sha256({});
        // An empty chunk does not end the stream, as std::nullopt does that, and it is still
        // reported: progress is 0, 1, 1.
        QTest::newRow("empty chunks") << QByteArrayList{"", "x", ""} << qint64(1) << QString();
        // The 7 extra bytes keep the chunk ends off round block sizes; the total is 83 * 65543 =
        // 5440069 bytes.
        QTest::newRow("many batches") << pieces(83, 65536 + 7) << qint64(83 * (65536 + 7)) << QString();
    }

    void accepted()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(qint64, size);
        QFETCH(QString, hash);
        const QByteArray all = chunks.join();
        // The row with many batches leaves its hash null and gets it here, from the joined chunks.
        // The short rows with a null hash are saved without one.
        if (hash.isNull() && all.size() > 100)
            hash = sha256(all);
        QList<qint64> seen;
        QString path;
        QCOMPARE(runSave(m_dir, u"f.bin"_s, chunkSource(chunks), size,
                         hash.isNull() ? std::nullopt : std::optional<QString>(hash), &seen,
                         std::nullopt, &path),
                 QString());
        QCOMPARE(contents(path), all);
        QList<qint64> counts;
        qint64 count = 0;
        for (const QByteArray &chunk : chunks)
            counts << (count += chunk.size());
        QCOMPARE(seen, counts);
        QCOMPARE(entries(m_dir), QStringList{u"f.bin"_s});
    }

    void createsFolderAndSetsTime()
    {
        const QString dir = root().filePath(u"a/b/c"_s);
        const QDateTime modified = QDateTime::fromString(u"2021-03-04T05:06:07.250Z"_s, Qt::ISODateWithMs);
        QString path;
        QCOMPARE(runSave(dir, u"t.txt"_s, chunkSource({"x"}), 1, std::nullopt, nullptr, modified, &path),
                 QString());
        QCOMPARE(path, QDir(dir).filePath(u"t.txt"_s));
        // The requested time must hold for the file under its final name, down to the 250 ms.
        QCOMPARE(QFileInfo(path).lastModified().toUTC(), modified);
    }

    void allNamesTaken()
    {
        writeFile(QDir(m_dir).filePath(u"a.jpg"_s), "");
        // The plain name and the numbers 1 to 9999 make 10000 taken names, after which the search
        // gives up.
        for (int n = 1; n <= 9999; ++n)
            writeFile(QDir(m_dir).filePath(u"a (%1).jpg"_s.arg(n)), "");
        bool pulled = false;
        QCOMPARE(runSave(m_dir, u"a.jpg"_s, chunkSource({"x"}, -1, [&](int) { pulled = true; }), 1),
                 u"Bad state: Could not resolve unique path for a.jpg"_s);
        // The names are tried before the source is read, so a save that cannot be named takes in
        // no data.
        QVERIFY(!pulled);
        QCOMPARE(entries(m_dir).size(), 10000);
        QVERIFY(!entries(m_dir).join(u'|').contains(u".part"_s));
    }

    // Links at the final name, present from the start or planted while the bytes arrive, are
    // taken names: never followed, never replaced.
    void linksAtFinalName_data()
    {
        QTest::addColumn<bool>("plantMidStream");
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link present") << false << false;
        QTest::newRow("dangling link present") << false << true;
        QTest::newRow("link planted") << true << false;
        QTest::newRow("dangling link planted") << true << true;
    }

    void linksAtFinalName()
    {
        QFETCH(bool, plantMidStream);
        QFETCH(bool, dangling);
        const QString target = root().filePath(u"target.txt"_s);
        if (!dangling)
            writeFile(target, "keep");
        const QString link = QDir(m_dir).filePath(u"a.jpg"_s);
        // QFile::link puts the link at the second path and does not need the target to exist,
        // which makes the dangling rows possible.
        const auto plant = [&] { QVERIFY(QFile::link(target, link)); };
        if (!plantMidStream)
            plant();
        QString path;
        QCOMPARE(runSave(m_dir, u"a.jpg"_s, chunkSource({"new", "er"}, -1, [&](int i) {
                             // At index 1 the first chunk has already been handed out, so the name
                             // was free when the save began and is taken by the time the file gets
                             // its final name.
                             if (plantMidStream && i == 1)
                                 plant();
                         }),
                         5, std::nullopt, nullptr, std::nullopt, &path),
                 QString());
        QCOMPARE(path, QDir(m_dir).filePath(u"a (1).jpg"_s));
        QCOMPARE(contents(path), "newer"_ba);
        QVERIFY(QFileInfo(link).isSymLink());
        // Writing through a dangling link would create its target, so a target that is still
        // absent shows that the link was not followed.
        if (dangling)
            QVERIFY(!QFileInfo::exists(target));
        else
            QCOMPARE(contents(target), "keep"_ba);
    }

    void fileTakenMidStream()
    {
        const QString taken = QDir(m_dir).filePath(u"d.txt"_s);
        QString path;
        QCOMPARE(runSave(m_dir, u"d.txt"_s, chunkSource({"new"}, -1, [&](int i) {
                             // The file appears when the first chunk is asked for, after the save
                             // has started, so a free name found at the start is no promise for
                             // the end.
                             if (i == 0)
                                 writeFile(taken, "old");
                         }),
                         3, std::nullopt, nullptr, std::nullopt, &path),
                 QString());
        QCOMPARE(path, QDir(m_dir).filePath(u"d (1).txt"_s));
        QCOMPARE(contents(taken), "old"_ba);
        QCOMPARE(contents(path), "new"_ba);
    }

    void partNameTakenIsNeverOpened_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link") << true << false;
        QTest::newRow("dangling link") << true << true;
        QTest::newRow("file") << false << false;
    }

    void partNameTakenIsNeverOpened()
    {
        QFETCH(bool, link);
        QFETCH(bool, dangling);
        const QString target = root().filePath(u"target.txt"_s);
        const QString name = u".a.jpg.1_2.part"_s;
        const QString at = QDir(m_dir).filePath(name);
        if (link) {
            if (!dangling)
                writeFile(target, "keep");
            QVERIFY(QFile::link(target, at));
        } else {
            writeFile(at, "keep");
        }
        // An occupied name has to be refused outright: opening it through a link could change the
        // file the link points to.
        QVERIFY(!PartFile::create(m_dir, name));
        if (dangling)
            QVERIFY(!QFileInfo::exists(target));
        else
            QCOMPARE(contents(link ? target : at), "keep"_ba);
        QCOMPARE(QFileInfo(at).isSymLink(), link);

        auto fresh = PartFile::create(m_dir, u".b.part"_s);
        QVERIFY(fresh);
        // write, hash and finish report errors as text, and an empty string means success.
        // Dropping the object without a commit then removes its file.
        QCOMPARE(fresh->write({"abc"}), QString());
        fresh.reset();
        QVERIFY(!QFileInfo::exists(QDir(m_dir).filePath(u".b.part"_s)));
    }

    // The data reaches the disk while the file still has its temporary name, and the folder is
    // flushed once the final name is there: never a final name over unflushed bytes.
    void flushesBeforeAndAfterTheMove()
    {
        const QString temporary = QDir(m_dir).filePath(u".f.part"_s);
        const QString finalPath = QDir(m_dir).filePath(u"f.bin"_s);
        QStringList syncs;
        auto part = PartFile::create(m_dir, u".f.part"_s, [&](int fd) {
            // The hook gets just a descriptor, so fstat tells the folder from the file, and the
            // names present on disk at that moment are noted next to it.
            struct stat st;
            const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
            syncs << (folder ? u"folder"_s : u"file of "_s + QString::number(st.st_size))
                    + (QFileInfo::exists(temporary) ? u", temporary"_s : QString())
                    + (QFileInfo::exists(finalPath) ? u", final"_s : QString());
            return 0;
        });
        QVERIFY(part);
        QCOMPARE(part->write({"abc", "de"}), QString());
        QCOMPARE(part->finish(std::nullopt), QString());
        QCOMPARE(syncs, QStringList{u"file of 5, temporary"_s});
        QCOMPARE(part->commit(u"f.bin"_s), finalPath);
        // The second entry lacks the word temporary, so the old name must be gone by the time the
        // folder is flushed.
        QCOMPARE(syncs, (QStringList{u"file of 5, temporary"_s, u"folder, final"_s}));
        QCOMPARE(contents(finalPath), "abcde"_ba);
    }

    // The bytes go to the disk while they arrive: each write starts the write-back of its own
    // range, and the range more than the lag behind is waited for, in order, only once written.
    void writesBackWhileWriting()
    {
        constexpr qint64 mib = qint64(1) << 20;
        const QString temporary = QDir(m_dir).filePath(u".f.part"_s);
        QStringList calls;
        // The trailing false selects the path that uses ranged write-back; without it,
        // directWritesLandWhole expects no range call at all.
        auto part = PartFile::create(
            m_dir, u".f.part"_s,
            [&](int fd) {
                struct stat st;
                calls << u"fsync of "_s + QString::number(fstat(fd, &st) == 0 ? st.st_size / mib : -1);
                return 0;
            },
            [&](int, qint64 offset, qint64 length, bool wait) {
                // If the file is still shorter than the end of the range, the call came too early
                // and the word unwritten breaks the comparison.
                const bool written = QFileInfo(temporary).size() >= offset + length;
                calls << (wait ? u"wait "_s : u"start "_s) + QString::number(offset / mib) + u'+'
                        + QString::number(length / mib) + (written ? QString() : u" unwritten"_s);
                return 0;
            },
            false);
        QVERIFY(part);
        QCOMPARE(PartFile::writeBehindBytes, 16 * mib);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(part->write({QByteArray(4 * mib, 'a'), QByteArray(2 * mib, 'b')}), QString());
        QCOMPARE(part->finish(std::nullopt), QString());
        // The two chunks of a write, 4 + 2 MiB, share one start. With a lag of 16 MiB the first
        // wait comes after the third write: 18 - 16 = 2, so 0+2. Then 24 - 16 = 8 gives 2+6, and
        // 30 - 16 = 14 gives 8+6. The last 16 MiB are left to the fsync in finish.
        QCOMPARE(calls, (QStringList{u"start 0+6"_s, u"start 6+6"_s, u"start 12+6"_s, u"wait 0+2"_s,
                                     u"start 18+6"_s, u"wait 2+6"_s, u"start 24+6"_s, u"wait 8+6"_s,
                                     u"fsync of 30"_s}));
    }

    // Direct writes go through an aligned buffer: chunks of any size, across its edge, land whole
    // and in order, the last partial block included, and need no ranged write-back.
    void directWritesLandWhole()
    {
        const QString probe = QDir(m_dir).filePath(u"probe"_s);
        // Some file systems refuse O_DIRECT, so a trial open decides whether the test can run.
        const int fd = ::open(QFile::encodeName(probe).constData(), O_WRONLY | O_CREAT | O_DIRECT, 0600);
        if (fd < 0)
            QSKIP("The file system of the temporary folder takes no direct writes");
        ::close(fd);
        QFile::remove(probe);
        QByteArray expected;
        QByteArrayList chunks;
        // The first two sizes add up to exactly 4096 and the third brings the total to 7 bytes
        // past the staging buffer, so a chunk crosses its edge. The later ones are written from
        // that odd offset.
        for (qsizetype size : {qsizetype(1), qsizetype(4095), PartFile::stagingBytes - 4096 + 7,
                               PartFile::stagingBytes, qsizetype(3) << 20, qsizetype(12345)}) {
            chunks << QByteArray(size, Qt::Uninitialized);
            // The value depends on the position in the whole stream and repeats after 251 bytes.
            // As 4096 is no multiple of 251, a block written in the wrong place holds different
            // bytes.
            for (qsizetype i = 0; i < size; ++i)
                chunks.back()[i] = char((expected.size() + i) * 7 % 251);
            expected += chunks.back();
        }
        int rangeCalls = 0;
        auto part = PartFile::create(m_dir, u".f.part"_s, {}, [&](int, qint64, qint64, bool) {
            return ++rangeCalls, 0;
        });
        QVERIFY(part);
        // This call ends 7 bytes past the buffer size, so the remainder has to carry over into the
        // next write.
        QCOMPARE(part->write(chunks.mid(0, 3)), QString());
        QCOMPARE(part->write(chunks.mid(3)), QString());
        // Writing does not feed the digest: the same chunks must be passed to hash once, in the
        // same order, before sha256Hex is read.
        QCOMPARE(part->hash(chunks), QString());
        QCOMPARE(part->finish(std::nullopt), QString());
        QCOMPARE(QString::fromLatin1(part->sha256Hex()), sha256(expected));
        QCOMPARE(part->commit(u"f.bin"_s), QDir(m_dir).filePath(u"f.bin"_s));
        QCOMPARE(rangeCalls, 0);
        QVERIFY(contents(QDir(m_dir).filePath(u"f.bin"_s)) == expected);
    }

    void failedWriteBack_data()
    {
        QTest::addColumn<bool>("wait");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("fails");
        QTest::newRow("start fails") << false << EIO << true;
        QTest::newRow("wait fails") << true << EIO << true;
        QTest::newRow("disk full") << true << ENOSPC << true;
        // EINVAL is taken to mean that ranged write-back is not available, so writing goes on; EIO
        // and ENOSPC count as real errors.
        QTest::newRow("not supported") << false << EINVAL << false;
    }

    // A failed write-back fails the write, since the flush at the end would not report that
    // error again; a file system without ranged write-back is flushed at the end alone.
    void failedWriteBack()
    {
        QFETCH(bool, wait);
        QFETCH(int, error);
        QFETCH(bool, fails);
        constexpr qint64 mib = qint64(1) << 20;
        int rangeCalls = 0;
        int fsyncs = 0;
        auto part = PartFile::create(
            m_dir, u".f.part"_s, [&](int) { return ++fsyncs, 0; },
            [&](int, qint64, qint64, bool waiting) {
                ++rangeCalls;
                // Just the chosen kind of call fails; the other reports success, so the wait rows
                // get past their starts. Errors are given as a system call gives them, with errno
                // set and -1 returned.
                if (waiting != wait)
                    return 0;
                errno = error;
                return -1;
            },
            false);
        QVERIFY(part);
        QString result;
        // Three writes are enough to reach a wait: after the second, 20 MiB are written and 20 -
        // 16 = 4 MiB lie beyond the lag. The loop ends at the first error.
        for (int i = 0; i < 3 && result.isEmpty(); ++i)
            result = part->write({QByteArray(10 * mib, 'a')});
        if (fails) {
            QVERIFY2(result.startsWith(u"Cannot flush "_s), qPrintable(result));
            part->discard();
            QCOMPARE(entries(m_dir), QStringList());
            return;
        }
        QCOMPARE(result, QString());
        // The first start fails with EINVAL, and the two later writes make no further range call.
        QCOMPARE(rangeCalls, 1);
        QCOMPARE(part->finish(std::nullopt), QString());
        // Counted before commit, whose folder flush goes through the same hook and would add to
        // it.
        QCOMPARE(fsyncs, 1);
        QCOMPARE(part->commit(u"f.bin"_s), QDir(m_dir).filePath(u"f.bin"_s));
        QCOMPARE(QFileInfo(QDir(m_dir).filePath(u"f.bin"_s)).size(), 30 * mib);
    }

    void failedFlush_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }

    // A file that cannot be flushed fails and leaves nothing; a folder that cannot be flushed is
    // logged, and the whole file stays under its final name.
    void failedFlush()
    {
        QFETCH(bool, folder);
        auto part = PartFile::create(m_dir, u".f.part"_s, [&](int fd) {
            struct stat st;
            // Failing the matching kind of descriptor picks the step that is hit: finish flushes
            // the file, commit flushes the folder.
            if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) == folder) {
                errno = EIO;
                return -1;
            }
            return 0;
        });
        QVERIFY(part);
        QCOMPARE(part->write({"abc"}), QString());
        if (!folder) {
            QVERIFY(part->finish(std::nullopt).startsWith(u"Cannot flush "_s));
            part->discard();
            QCOMPARE(entries(m_dir), QStringList());
            return;
        }
        QCOMPARE(part->finish(std::nullopt), QString());
        // The warning has to be announced before commit logs it; Qt Test fails the test if it
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Cannot flush the folder of .*f\\.bin"_s));
        QCOMPARE(part->commit(u"f.bin"_s), QDir(m_dir).filePath(u"f.bin"_s));
        QCOMPARE(entries(m_dir), QStringList{u"f.bin"_s});
        QCOMPARE(contents(QDir(m_dir).filePath(u"f.bin"_s)), "abc"_ba);
    }
};

// The test class is defined in a .cpp file, so the moc output for its Q_OBJECT has to be included
// below; without it the program would not link.
QTEST_GUILESS_MAIN(TestFileSaver)
#include "tst_filesaver.moc"
