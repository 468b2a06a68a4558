#include "core/file_saver.h"

#include "core/partfile.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "framework/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger &saverLog()
{
    static const Logger logger("FileSaver");
    return logger;
}

// Chunks are gathered to this size before a worker writes them, so the disk sees large writes
// and the worker writes one batch while the next is read: at most two batches are held.
constexpr qint64 batchBytes = qint64(1) << 20;

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::shared_ptr<PartFile> createPartFile(const QString &directory, const QString &safeName)
{
    const QString prefix = u'.' + safeName + u'.' + QString::number(QCoreApplication::applicationPid())
        + u'_';
    const qint64 start = nowMicros();
    // A name already taken (a leftover or something planted) only costs another try.
    for (qint64 attempt = 0; attempt < 100; ++attempt) {
        const QString name = prefix + QString::number(start + attempt) + u".part"_s;
        if (auto part = PartFile::create(directory, name))
            return part;
    }
    throw VarneskException(u"Cannot create a temporary file for "_s + safeName + u" in "_s
                           + directory);
}

// One batch on its way: the write and the hash of the same chunks, run side by side.
struct Batch
{
    QFuture<QString> written;
    QFuture<QString> hashed;
};

void throwIfFailed(const QString &error)
{
    if (!error.isEmpty())
        throw VarneskException(error);
}

} // namespace

QString sanitizeFileName(const QString &fileName)
{
    QString name;
    name.reserve(fileName.size());
    for (const QChar c : fileName) {
        if (c.category() != QChar::Other_Control)
            name += c == u'\\' ? u'/' : c;
    }
    const QStringList segments = name.split(u'/', Qt::SkipEmptyParts);
    const QString last = segments.isEmpty() ? QString() : segments.last();
    if (last.isEmpty() || last == u"."_s || last == u".."_s)
        return u"unnamed"_s;
    return last;
}

QString resolveUniquePath(const QString &directory, const QString &safeName)
{
    const QDir dir(directory);
    return dir.filePath(firstFreeName(safeName, [&dir](const QString &candidate) {
        struct stat st;
        return lstat(QFile::encodeName(dir.filePath(candidate)).constData(), &st) == 0
            || errno != ENOENT;
    }));
}

QCoro::Task<QString> saveFile(QString directory, QString fileName, qint64 expectedSize,
                              std::optional<QString> expectedSha256, ChunkSource stream,
                              std::function<void(qint64)> onProgress,
                              std::optional<QDateTime> lastModified)
{
    if (!QDir().mkpath(directory))
        throw VarneskException(u"Cannot create folder "_s + directory);
    const QString safeName = sanitizeFileName(fileName);
    // Fails before any byte is written when every name is taken; the move picks again.
    (void)resolveUniquePath(directory, safeName);

    QThreadPool *pool = QThreadPool::globalInstance();
    // Workers hold the file too, so it outlives a save that is abandoned mid-write.
    std::shared_ptr<PartFile> part;
    std::optional<Batch> writing;
    std::exception_ptr failure;
    QString finalPath;
    try {
        part = createPartFile(directory, safeName);
        QList<QByteArray> batch;
        qint64 batched = 0;
        qint64 count = 0;
        for (;;) {
            std::optional<QByteArray> chunk = co_await stream();
            if (chunk) {
                if (expectedSize >= 0 && count + chunk->size() > expectedSize)
                    throw FileIntegrityException(u"Received more bytes than declared for "_s
                                                 + fileName);
                count += chunk->size();
                batched += chunk->size();
                batch.append(std::move(*chunk));
                if (onProgress)
                    onProgress(count);
            }
            if (batched >= batchBytes || (!chunk && !batch.isEmpty())) {
                if (writing) {
                    const Batch previous = *std::exchange(writing, std::nullopt);
                    const QString writeError = co_await previous.written;
                    const QString hashError = co_await previous.hashed;
                    throwIfFailed(writeError);
                    throwIfFailed(hashError);
                }
                // The disk and the hash work on the same batch at once.
                writing = Batch{QtConcurrent::run(pool, [part, batch] { return part->write(batch); }),
                                QtConcurrent::run(pool, [part, batch] { return part->hash(batch); })};
                batch.clear();
                batched = 0;
            }
            if (!chunk)
                break;
        }
        if (writing) {
            const Batch last = *std::exchange(writing, std::nullopt);
            const QString writeError = co_await last.written;
            const QString hashError = co_await last.hashed;
            throwIfFailed(writeError);
            throwIfFailed(hashError);
        }
        const QFuture<QString> finishing = QtConcurrent::run(pool, [part, lastModified] {
            return part->finish(lastModified);
        });
        const QString finishError = co_await finishing;
        throwIfFailed(finishError);
        if (expectedSize >= 0 && count != expectedSize)
            throw FileIntegrityException(u"Size mismatch for "_s + fileName + u": expected "_s
                                         + QString::number(expectedSize) + u", got "_s
                                         + QString::number(count));
        if (expectedSha256 && !expectedSha256->isEmpty()
            && QString::fromLatin1(part->sha256Hex()) != expectedSha256->toLower())
            throw FileIntegrityException(u"SHA-256 mismatch for "_s + fileName);
        finalPath = part->commit(safeName);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        saverLog().warning(u"Unable to save "_s + logSafe(fileName), failure);
        if (writing) {
            // The workers let go of the file before it is removed.
            const Batch inFlight = *std::exchange(writing, std::nullopt);
            try {
                co_await inFlight.written;
                co_await inFlight.hashed;
            } catch (...) {
                // The save already failed; that error is the one reported.
            }
        }
        if (part)
            part->discard();
        std::rethrow_exception(failure);
    }
    co_return finalPath;
}

} // namespace varnesk
