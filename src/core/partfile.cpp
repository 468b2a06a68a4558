/*
 * Builds a file under a working name and renames it to a free final name once it is complete.
 * create() or replace() opens it, write() and hash() take the chunks, finish() completes the
 * digest, writes what is still staged, flushes and closes, and commit() renames. discard(), which
 * the destructor also runs, removes a file that was not committed. In direct mode data passes
 * through an aligned staging buffer, else through gathered writes with early write-back. write(),
 * hash() and finish() return an error text, empty on success, while opening and commit() throw.
 */
#include "core/partfile.h"

#include "core/partfilerecord.h"
#include "framework/errors.h"
#include "framework/logger.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("FileSaver");

// Buffers, lengths and offsets of direct writes are multiples of this (a page, the largest
// logical block in use).
constexpr std::size_t directAlignment = 4096;

// Takes the error as a number because errno may change while the message is built; callers copy it
// first.
QString osError(const QString &what, const QString &path, int error)
{
    return what + u" "_s + path + u": "_s + qt_error_string(error);
}

// Any error but ENOENT also counts as existing, so a name that cannot be checked is treated as
// taken.
bool entryExists(int dirFd, const QByteArray &name)
{
    struct stat st;
    // Any entry counts, a dangling link included.
    return fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

enum class MoveResult { moved, taken, failed };

// Moves without ever replacing: the kernel's no-replace rename, else a hard link and unlink
// where the file system lacks that flag, else a checked plain rename (file systems without
// hard links).
MoveResult moveNoReplace(int dirFd, const QByteArray &from, const QByteArray &to)
{
    if (renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE) == 0)
        return MoveResult::moved;
    if (errno == EEXIST)
        return MoveResult::taken;
    // These codes can mean that the kernel or file system lacks the flag; others end the move
    // here, with the reason left in errno for commit().
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return MoveResult::failed;
    if (linkat(dirFd, from.constData(), dirFd, to.constData(), 0) == 0) {
        unlinkat(dirFd, from.constData(), 0);
        return MoveResult::moved;
    }
    if (errno == EEXIST)
        return MoveResult::taken;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return MoveResult::failed;
    if (entryExists(dirFd, to))
        return MoveResult::taken;
    return renameat(dirFd, from.constData(), dirFd, to.constData()) == 0 ? MoveResult::moved
                                                                         : MoveResult::failed;
}

} // namespace

// Removes what stands under the name, then creates it anew. A null from create() means the name
// was taken again and starts the next attempt; other errors throw out of the loop. The sync
// functions are copied because a later attempt needs them.
std::unique_ptr<PartFile> PartFile::replace(const QString &directory, const QString &name, SyncFunction sync,
                                             RangeSyncFunction rangeSync, bool direct)
{
    // Another writer may create the name between the removal and the creation: try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (unlink(QFile::encodeName(QDir(directory).filePath(name)).constData()) != 0 && errno != ENOENT) {
            const int error = errno;
            throw VarneskException(osError(u"Cannot remove"_s, QDir(directory).filePath(name), error));
        }
        if (auto part = create(directory, name, sync, rangeSync, direct))
            return part;
    }
    throw VarneskException(u"Cannot create "_s + QDir(directory).filePath(name));
}

// Returns null when the name exists and throws on other failures. O_EXCL makes the check and the
// creation one step. The folder stays open so that the later unlink, rename and folder flush act
// on it even if its path changes meanwhile.
std::unique_ptr<PartFile> PartFile::create(const QString &directory, const QString &name,
                                           SyncFunction sync, RangeSyncFunction rangeSync, bool direct)
{
    const int dirFd = open(QFile::encodeName(directory).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        const int error = errno;
        throw VarneskException(osError(u"Cannot open folder"_s, directory, error));
    }
    // Recorded before it exists, so no crash can leave it unrecorded.
    const quint64 recordId = partfilerecord::add(QDir(directory).filePath(name));
    const int fd = openat(dirFd, QFile::encodeName(name).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        close(dirFd);
        // No file was made here, so the record must not go on naming one that may belong to
        // another writer.
        partfilerecord::clear(recordId);
        if (error == EEXIST)
            return nullptr;
        throw VarneskException(osError(u"Cannot create file"_s, QDir(directory).filePath(name), error));
    }
    partfilerecord::identify(recordId, fd);
    if (!sync)
        sync = [](int descriptor) { return ::fsync(descriptor); };
    // Without wait this only starts writing the range's dirty pages; with it the call returns once
    // they are written. Neither replaces the final fsync, as file metadata is not covered.
    if (!rangeSync) {
        rangeSync = [](int descriptor, qint64 offset, qint64 length, bool wait) {
            const unsigned flags = wait
                ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER
                : SYNC_FILE_RANGE_WRITE;
            return ::sync_file_range(descriptor, off64_t(offset), off64_t(length), flags);
        };
    }
    auto part = std::unique_ptr<PartFile>(
        new PartFile(directory, name, dirFd, fd, std::move(sync), std::move(rangeSync), direct));
    part->m_recordId = recordId;
    return part;
}

PartFile::PartFile(QString directory, QString name, int dirFd, int fd, SyncFunction sync,
                   RangeSyncFunction rangeSync, bool direct)
    : m_directory(std::move(directory))
    , m_name(std::move(name))
    , m_dirFd(dirFd)
    , m_fd(fd)
    , m_sync(std::move(sync))
    , m_rangeSync(std::move(rangeSync))
    , m_hash(EVP_MD_CTX_new())
{
    if (!m_hash || EVP_DigestInit_ex(m_hash, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_hash);
        m_hash = nullptr;
    }
    // A file system that takes no direct writes (tmpfs, some network ones) refuses the flag.
    const int flags = fcntl(m_fd, F_GETFL);
    // A non-null m_staging is what tells write() and finish() that writes are staged. If the
    // buffer cannot be had, direct mode must end again, as writeBuffered() passes on chunks of any
    // address and length.
    if (direct && flags >= 0 && fcntl(m_fd, F_SETFL, flags | O_DIRECT) == 0) {
        m_staging.reset(static_cast<char *>(std::aligned_alloc(directAlignment, std::size_t(stagingBytes))));
        if (!m_staging)
            endDirect();
    }
}

// Later writes go through the page cache and may have any length and alignment. An existing
// staging buffer stays in use.
bool PartFile::endDirect()
{
    const int flags = fcntl(m_fd, F_GETFL);
    return flags >= 0 && fcntl(m_fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

PartFile::~PartFile()
{
    discard();
    close(m_dirFd);
    EVP_MD_CTX_free(m_hash);
}

// Can run twice: the descriptor is then -1 and m_committed is set. So m_committed means that no
// working file is left to remove, not just that commit() succeeded.
void PartFile::discard()
{
    if (m_fd >= 0)
        close(std::exchange(m_fd, -1));
    if (!m_committed) {
        unlinkat(m_dirFd, QFile::encodeName(m_name).constData(), 0);
        m_committed = true;
        partfilerecord::clear(m_recordId);
    }
}

QString PartFile::path() const
{
    return QDir(m_directory).filePath(m_name);
}

// In staged mode the chunks are copied and reach the file only as whole buffers; the remainder
// waits for finish().
QString PartFile::write(const QList<QByteArray> &chunks)
{
    if (m_fd < 0)
        return u"Cannot write "_s + path() + u": the file is closed"_s;
    if (!m_staging)
        return writeBuffered(chunks);
    for (const QByteArray &chunk : chunks) {
        for (qsizetype at = 0; at < chunk.size();) {
            const qsizetype n = std::min(chunk.size() - at, stagingBytes - m_staged);
            std::memcpy(m_staging.get() + m_staged, chunk.constData() + at, std::size_t(n));
            m_staged += n;
            at += n;
            if (m_staged == stagingBytes) {
                if (QString error = writeStaged(stagingBytes); !error.isEmpty())
                    return error;
            }
        }
    }
    return {};
}

// Writes the first length bytes of the buffer and moves the rest to its front. While direct mode
// is on, length must be a multiple of directAlignment.
QString PartFile::writeStaged(qsizetype length)
{
    qsizetype done = 0;
    while (done < length) {
        const ssize_t n = ::write(m_fd, m_staging.get() + done, std::size_t(length - done));
        if (n < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            // Refused after all (or a short write left the offset unaligned): through the cache.
            if (error == EINVAL && endDirect())
                continue;
            return osError(u"Cannot write"_s, path(), error);
        }
        done += n;
        m_written += n;
    }
    std::memmove(m_staging.get(), m_staging.get() + length, std::size_t(m_staged - length));
    m_staged -= length;
    return {};
}

QString PartFile::writeBuffered(const QList<QByteArray> &chunks)
{
    // Gathered writes keep the system calls few however small the chunks are.
    std::vector<iovec> pending;
    pending.reserve(std::size_t(chunks.size()));
    for (const QByteArray &chunk : chunks) {
        if (!chunk.isEmpty())
            pending.push_back({const_cast<char *>(chunk.constData()), std::size_t(chunk.size())});
    }
    std::size_t first = 0;
    while (first < pending.size()) {
        const int count = int(std::min<std::size_t>(pending.size() - first, IOV_MAX));
        const ssize_t written = writev(m_fd, pending.data() + first, count);
        if (written < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            return osError(u"Cannot write"_s, path(), error);
        }
        m_written += written;
        std::size_t left = std::size_t(written);
        // A short write is resumed inside a piece: for pieces of 100, 50 and 30 bytes and 120
        // written, the first is passed, the second shrinks to its last 30 bytes, and the next call
        // offers 60.
        while (first < pending.size() && left >= pending[first].iov_len)
            left -= pending[first++].iov_len;
        if (left > 0) {
            pending[first].iov_base = static_cast<char *>(pending[first].iov_base) + left;
            pending[first].iov_len -= left;
        }
    }
    return writeBack();
}

// Pushes data to disk while the file grows, so that less is left for the final flush. Write-back
// has been started for bytes below m_started and waited for below m_settled. Waiting for all but
// the last writeBehindBytes limits how much unwritten data piles up in the cache.
QString PartFile::writeBack()
{
    if (!m_rangeSync || m_written == m_started)
        return {};
    const auto failed = [this]() -> QString {
        const int error = errno;
        // A file system without ranged write-back is flushed by finish() alone.
        if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ESPIPE) {
            // Emptying the function turns this step off for the rest of the file.
            m_rangeSync = nullptr;
            return {};
        }
        return osError(u"Cannot flush"_s, path(), error);
    };
    if (m_rangeSync(m_fd, m_started, m_written - m_started, false) != 0)
        return failed();
    m_started = m_written;
    // Were writeBehindBytes 8 MiB, then at 20 MiB written the wait would cover everything up to 12
    // MiB.
    const qint64 behind = m_written - writeBehindBytes;
    if (behind > m_settled) {
        if (m_rangeSync(m_fd, m_settled, behind - m_settled, true) != 0)
            return failed();
        m_settled = behind;
    }
    return {};
}

// The digest covers what is passed here, not what write() gets, so both need the same chunks in
// the same order. After finish() the context is final and takes no more.
QString PartFile::hash(const QList<QByteArray> &chunks)
{
    if (!m_hash)
        return u"Cannot hash "_s + path();
    for (const QByteArray &chunk : chunks) {
        if (EVP_DigestUpdate(m_hash, chunk.constData(), std::size_t(chunk.size())) != 1)
            return u"Cannot hash "_s + path();
    }
    return {};
}

// Meant to run once, as the digest can be finalised only once. On an error the file keeps its
// working name until discard() removes it.
QString PartFile::finish(const std::optional<QDateTime> &modified)
{
    if (m_fd < 0 || !m_hash)
        return u"Cannot finish "_s + path() + u": the file is closed"_s;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_hash, digest, &length) != 1)
        return u"Cannot hash "_s + path();
    m_digest = QByteArray(reinterpret_cast<const char *>(digest), qsizetype(length)).toHex();
    if (m_staging) {
        // The aligned part goes direct; the last partial block only through the cache.
        const qsizetype aligned = m_staged & ~qsizetype(directAlignment - 1);
        // Rounding down to whole blocks splits 10000 staged bytes into 8192 for the direct write
        // and 1808 for the cache.
        if (aligned > 0) {
            if (QString error = writeStaged(aligned); !error.isEmpty())
                return error;
        }
        if (m_staged > 0) {
            if (!endDirect()) {
                const int error = errno;
                return osError(u"Cannot write"_s, path(), error);
            }
            if (QString error = writeStaged(m_staged); !error.isEmpty())
                return error;
        }
        m_staging.reset();
    }
    // The time is set before the move, so a failure leaves nothing under the final name.
    if (modified) {
        // Comes after the last write, which would set the time anew. tv_nsec must not be negative,
        // so times before 1970 round down: -1500 ms becomes -2 s and 500000000 ns. UTIME_OMIT
        // leaves the access time as it is.
        const qint64 ms = modified->toMSecsSinceEpoch();
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
        times[1].tv_nsec = long(((ms % 1000) + 1000) % 1000) * 1000000L;
        if (futimens(m_fd, times) != 0) {
            const int error = errno;
            return osError(u"Cannot set the time of"_s, path(), error);
        }
    }
    // Without this the rename may reach the disk before the data does.
    if (m_sync(m_fd) != 0) {
        const int error = errno;
        return osError(u"Cannot flush"_s, path(), error);
    }
    // Cleared before the close, since Linux frees the descriptor even when close() reports an
    // error, and discard() must not close that number again.
    const int fd = std::exchange(m_fd, -1);
    if (close(fd) != 0) {
        const int error = errno;
        return osError(u"Cannot close"_s, path(), error);
    }
    return {};
}

// Call it after finish() has succeeded, so that the final name shows only flushed data. When it
// throws, the file stays uncommitted and discard() still removes it.
QString PartFile::commit(const QString &safeName)
{
    const QByteArray from = QFile::encodeName(m_name);
    const auto taken = [this](const QString &candidate) {
        return entryExists(m_dirFd, QFile::encodeName(candidate));
    };
    // Another save may take the chosen name before the move; the move then fails and the next
    // free name is chosen.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = firstFreeName(safeName, taken);
        switch (moveNoReplace(m_dirFd, from, QFile::encodeName(name))) {
        case MoveResult::moved: {
            // The working name is no longer this object's, so discard() must not unlink it.
            m_committed = true;
            partfilerecord::clear(m_recordId);
            const QString finalPath = QDir(m_directory).filePath(name);
            // The new entry is lost on a power loss until the folder is flushed. The file itself is
            // whole and in place by now, so a failure here is no reason to fail the save.
            if (m_sync(m_dirFd) != 0) {
                const int error = errno;
                log.warning(osError(u"Cannot flush the folder of"_s, finalPath, error));
            }
            return finalPath;
        }
        case MoveResult::taken:
            continue;
        case MoveResult::failed: {
            const int error = errno;
            throw VarneskException(osError(u"Cannot rename"_s, path(), error));
        }
        }
    }
    throw StateError(u"Could not resolve unique path for "_s + safeName);
}

namespace {

// The last dot splits, so a.tar.gz gives a.tar and .gz. A dot in first place does not: .profile is
// all base.
qsizetype splitAtExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? dot : name.size();
}

// A surrogate pair goes as a whole, as half of one is no valid character. The text must not be
// empty.
void chopLastCharacter(QString &text)
{
    text.chop(text.size() > 1 && text.back().isLowSurrogate() ? 2 : 1);
}

// base + extension fitted to maxBytes; the base keeps at least its first character.
QString fitted(QString base, QString extension, qsizetype maxBytes)
{
    const auto bytes = [](const QString &a, const QString &b) { return QFile::encodeName(a + b).size(); };
    // The base gives way first, then the extension, and the base's first character last.
    // abcdef.txt becomes abcd.txt in 8 bytes and a.tx in 4.
    while (bytes(base, extension) > maxBytes && base.size() > 1 && !(base.size() == 2 && base.back().isLowSurrogate()))
        chopLastCharacter(base);
    while (bytes(base, extension) > maxBytes && !extension.isEmpty())
        chopLastCharacter(extension);
    while (bytes(base, extension) > maxBytes && !base.isEmpty())
        chopLastCharacter(base);
    return base + extension;
}

} // namespace

QString fitFileName(const QString &name, qsizetype maxBytes)
{
    if (QFile::encodeName(name).size() <= maxBytes)
        return name;
    const qsizetype split = splitAtExtension(name);
    return fitted(name.left(split), name.mid(split), maxBytes);
}

// Numbers go before the extension: with photo.jpg and photo (1).jpg taken, the result is photo
// (2).jpg. The answer holds only for the moment of asking, so commit() still has to move without
// replacing.
QString firstFreeName(const QString &name, const std::function<bool(const QString &)> &taken)
{
    const QString whole = fitFileName(name);
    if (!taken(whole))
        return whole;
    const qsizetype split = splitAtExtension(whole);
    const QString base = whole.left(split);
    const QString extension = whole.mid(split);
    for (int n = 1; n <= 9999; ++n) {
        // The number stays whole; the base gives way to it.
        const QString number = u" ("_s + QString::number(n) + u')';
        const QString candidate = fitted(base, QString(), fileNameBytes - QFile::encodeName(number + extension).size())
            + number + extension;
        // If the number and extension alone pass the limit, even an empty base is too long; the
        // candidate is then refused.
        if (QFile::encodeName(candidate).size() <= fileNameBytes && !taken(candidate))
            return candidate;
    }
    throw StateError(u"Could not resolve unique path for "_s + name);
}

} // namespace varnesk
