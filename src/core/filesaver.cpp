#include "core/filesaver.h"

#include "core/partfile.h"
#include "core/partfilerecord.h"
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
#include <deque>
#include <variant>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger &saverLog()
{
    static const Logger logger("FileSaver");
    return logger;
}

// Chunks are gathered to this size before workers take them, so the disk sees large writes;
// a few batches may wait for the workers while the next chunks are read, no more.
constexpr qint64 batchBytes = qint64(1) << 20;
constexpr qsizetype batchesInFlight = 4;

QThreadPool *workers()
{
    return QThreadPool::globalInstance();
}

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::shared_ptr<PartFile> createPartFile(const QString &directory, const QString &safeName)
{
    // The temporary name adds about 30 bytes; a name near the file system's limit of 255 is
    // shortened here only, so it can still be saved under its own name.
    QString stem = safeName;
    while (QFile::encodeName(stem).size() > 200)
        stem.chop(stem.size() > 1 && stem.back().isLowSurrogate() ? 2 : 1);
    const QString prefix = u'.' + stem + u'.' + QString::number(QCoreApplication::applicationPid()) + u'_';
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

// One batch on its way: the write and the hash of the same chunks, run side by side. Each runs
// after the previous batch's step of its kind, so the file and the hash see the bytes in order;
// a failed step passes its error on.
struct Batch
{
    QFuture<QString> written;
    QFuture<QString> hashed;
};

Batch nextBatch(const std::shared_ptr<PartFile> &part, const QList<QByteArray> &chunks,
                const Batch *previous)
{
    if (!previous)
        return {QtConcurrent::run(workers(), [part, chunks] { return part->write(chunks); }),
                QtConcurrent::run(workers(), [part, chunks] { return part->hash(chunks); })};
    QFuture<QString> writtenBefore = previous->written;
    QFuture<QString> hashedBefore = previous->hashed;
    auto written = writtenBefore.then(workers(), [part, chunks](QString error) {
        return error.isEmpty() ? part->write(chunks) : error;
    });
    auto hashed = hashedBefore.then(workers(), [part, chunks](QString error) {
        return error.isEmpty() ? part->hash(chunks) : error;
    });
    return {std::move(written), std::move(hashed)};
}

// Runs work on a worker; what it gives or raises comes back for rethrown() to hand on. (A plain
// function: a lambda passed by value into a coroutine is not safe with this compiler.)
template <typename Work>
auto onWorker(Work work) -> QFuture<std::variant<decltype(work()), std::exception_ptr>>
{
    using Result = decltype(work());
    return QtConcurrent::run(workers(), [work = std::move(work)]() -> std::variant<Result, std::exception_ptr> {
        try {
            return work();
        } catch (...) {
            return std::current_exception();
        }
    });
}

template <typename Result>
Result rethrown(std::variant<Result, std::exception_ptr> done)
{
    if (auto *error = std::get_if<std::exception_ptr>(&done))
        std::rethrow_exception(*error);
    return std::get<Result>(std::move(done));
}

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

QStringList removeLeftoverPartFiles()
{
    return partfilerecord::removeLeftovers();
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
                              std::optional<QDateTime> lastModified, std::optional<QString> partFileName)
{
    if (!QDir().mkpath(directory))
        throw VarneskException(u"Cannot create folder "_s + directory);
    const QString safeName = fitFileName(sanitizeFileName(fileName));
    // Fails before any byte is written when every name is taken; the move picks again.
    (void)resolveUniquePath(directory, safeName);

    // Workers hold the file too, so it outlives a save that is abandoned mid-write.
    std::shared_ptr<PartFile> part;
    std::deque<Batch> inFlight;
    std::exception_ptr failure;
    QString finalPath;
    try {
        // Creating the file records it first, flushed to disk: not on this thread.
        const auto opening = onWorker([directory, safeName, partFileName]() -> std::shared_ptr<PartFile> {
            return partFileName ? std::shared_ptr<PartFile>(PartFile::replace(directory, *partFileName))
                                : createPartFile(directory, safeName);
        });
        part = rethrown(co_await opening);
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
                inFlight.push_back(nextBatch(part, std::exchange(batch, {}),
                                             inFlight.empty() ? nullptr : &inFlight.back()));
                batched = 0;
            }
            // Waiting for the oldest batch bounds what is held; at the end everything must land.
            while (qsizetype(inFlight.size()) > (chunk ? batchesInFlight : 0)) {
                const Batch oldest = inFlight.front();
                inFlight.pop_front();
                const QString writeError = co_await oldest.written;
                const QString hashError = co_await oldest.hashed;
                throwIfFailed(writeError);
                throwIfFailed(hashError);
            }
            if (!chunk)
                break;
        }
        const QFuture<QString> finishing = QtConcurrent::run(workers(), [part, lastModified] {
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
        // The move ends with flushing the folder, which may take long: not on this thread.
        const auto committing = onWorker([part, safeName] { return part->commit(safeName); });
        finalPath = rethrown(co_await committing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        saverLog().warning(u"Unable to save "_s + logSafe(fileName), failure);
        // The workers let go of the file before it is removed.
        for (const Batch &batch : inFlight) {
            try {
                co_await batch.written;
                co_await batch.hashed;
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
