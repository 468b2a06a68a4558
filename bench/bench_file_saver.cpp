// Saving a large body: the saver's throughput (write + SHA-256 + checks) against hashing the
// same bytes alone. Usage: bench_file_saver [MiB, default 1024] [chunk KiB, default 64]
#include "core/filesaver.h"
#include "framework/errors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Wraps a chunk that is already at hand in a finished task, since the source must hand back
// something awaitable.
QCoro::Task<std::optional<QByteArray>> ready(std::optional<QByteArray> chunk)
{
    co_return chunk;
}

QCoro::Task<QString> save(QString dir, qint64 total, QByteArray chunk, QString hash, bool *ok)
{
    // The count sits behind a shared pointer, so copies of the source lambda advance the same
    // position. The last chunk is followed by nullopt, which ends the body.
    auto sent = std::make_shared<qint64>(0);
    ChunkSource source = [=]() {
        if (*sent >= total)
            return ready(std::nullopt);
        *sent += chunk.size();
        return ready(chunk);
    };
    try {
        QString path = co_await saveFile(dir, u"big.bin"_s, total, hash, source, [](qint64) {});
        *ok = true;
        co_return path;
    } catch (const VarneskException &e) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(e.toString()));
    }
    // Reached only after a failure, with ok still false; the caller tests the flag and not the
    // path.
    co_return QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 chunkKib = argc > 2 ? QByteArray(argv[2]).toLongLong() : 64;
    QByteArray chunk(chunkKib * 1024, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()),
                                          chunk.size() / 4);
    // Rounded down to whole chunks so that the source delivers exactly the declared total: 10 MiB
    // in 3000 KiB chunks becomes 3 chunks, 9000 KiB.
    const qint64 total = mib * 1024 * 1024 / chunk.size() * chunk.size();

    QElapsedTimer timer;
    timer.start();
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    // Feeds the same chunk as often as the source will repeat it, so this digest is also the hash
    // that the save declares.
    for (qint64 done = 0; done < total; done += chunk.size())
        EVP_DigestUpdate(ctx, chunk.constData(), std::size_t(chunk.size()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    const double hashSeconds = timer.nsecsElapsed() / 1e9;
    const QString hash = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());

    // Placed under the working directory, so the bench measures the file system it is started
    // from.
    QTemporaryDir dir(QDir::currentPath() + u"/bench_file_saver-XXXXXX"_s);
    bool ok = false;
    timer.restart();
    // Blocks until the coroutine is done, which keeps the ok flag alive for as long as it is
    // written through the pointer.
    const QString path = QCoro::waitFor(save(dir.path(), total, chunk, hash, &ok));
    const double saveSeconds = timer.nsecsElapsed() / 1e9;
    if (!ok)
        return 1;

    const double size = double(total) / (1024 * 1024);
    std::printf("%-28s %10s %10s\n", "case", "MiB/s", "seconds");
    std::printf("%-28s %10.0f %10.2f\n", "sha256 alone", size / hashSeconds, hashSeconds);
    std::printf("%-28s %10.0f %10.2f\n", "saveFile (write + sha256)", size / saveSeconds, saveSeconds);
    // Times are divided the other way round to compare rates: 2.0 s of hashing against 2.5 s of
    // saving gives 0.80.
    std::printf("ratio saveFile / sha256: %.2f (%lld MiB in %lld KiB chunks)\n",
                hashSeconds / saveSeconds, static_cast<long long>(mib),
                static_cast<long long>(chunkKib));
    return 0;
}
