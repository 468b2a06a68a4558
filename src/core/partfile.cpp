#include "core/partfile.h"

#include "core/partfilerecord.h"
#include "framework/errors.h"
#include "framework/logger.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("FileSaver");

QString osError(const QString &what, const QString &path, int error)
{
    return what + u" "_s + path + u": "_s + qt_error_string(error);
}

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

std::unique_ptr<PartFile> PartFile::replace(const QString &directory, const QString &name, SyncFunction sync)
{
    // Another writer may create the name between the removal and the creation: try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (unlink(QFile::encodeName(QDir(directory).filePath(name)).constData()) != 0 && errno != ENOENT) {
            const int error = errno;
            throw VarneskException(osError(u"Cannot remove"_s, QDir(directory).filePath(name), error));
        }
        if (auto part = create(directory, name, sync))
            return part;
    }
    throw VarneskException(u"Cannot create "_s + QDir(directory).filePath(name));
}

std::unique_ptr<PartFile> PartFile::create(const QString &directory, const QString &name,
                                           SyncFunction sync)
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
        partfilerecord::clear(recordId);
        if (error == EEXIST)
            return nullptr;
        throw VarneskException(osError(u"Cannot create file"_s, QDir(directory).filePath(name), error));
    }
    partfilerecord::identify(recordId, fd);
    if (!sync)
        sync = [](int descriptor) { return ::fsync(descriptor); };
    auto part = std::unique_ptr<PartFile>(new PartFile(directory, name, dirFd, fd, std::move(sync)));
    part->m_recordId = recordId;
    return part;
}

PartFile::PartFile(QString directory, QString name, int dirFd, int fd, SyncFunction sync)
    : m_directory(std::move(directory))
    , m_name(std::move(name))
    , m_dirFd(dirFd)
    , m_fd(fd)
    , m_sync(std::move(sync))
    , m_hash(EVP_MD_CTX_new())
{
    if (!m_hash || EVP_DigestInit_ex(m_hash, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_hash);
        m_hash = nullptr;
    }
}

PartFile::~PartFile()
{
    discard();
    close(m_dirFd);
    EVP_MD_CTX_free(m_hash);
}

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

QString PartFile::write(const QList<QByteArray> &chunks)
{
    if (m_fd < 0)
        return u"Cannot write "_s + path() + u": the file is closed"_s;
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
        std::size_t left = std::size_t(written);
        while (first < pending.size() && left >= pending[first].iov_len)
            left -= pending[first++].iov_len;
        if (left > 0) {
            pending[first].iov_base = static_cast<char *>(pending[first].iov_base) + left;
            pending[first].iov_len -= left;
        }
    }
    return {};
}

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

QString PartFile::finish(const std::optional<QDateTime> &modified)
{
    if (m_fd < 0 || !m_hash)
        return u"Cannot finish "_s + path() + u": the file is closed"_s;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_hash, digest, &length) != 1)
        return u"Cannot hash "_s + path();
    m_digest = QByteArray(reinterpret_cast<const char *>(digest), qsizetype(length)).toHex();
    // The time is set before the move, so a failure leaves nothing under the final name.
    if (modified) {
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
    const int fd = std::exchange(m_fd, -1);
    if (close(fd) != 0) {
        const int error = errno;
        return osError(u"Cannot close"_s, path(), error);
    }
    return {};
}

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

qsizetype splitAtExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? dot : name.size();
}

void chopLastCharacter(QString &text)
{
    text.chop(text.size() > 1 && text.back().isLowSurrogate() ? 2 : 1);
}

// base + extension fitted to maxBytes; the base keeps at least its first character.
QString fitted(QString base, QString extension, qsizetype maxBytes)
{
    const auto bytes = [](const QString &a, const QString &b) { return QFile::encodeName(a + b).size(); };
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
        if (QFile::encodeName(candidate).size() <= fileNameBytes && !taken(candidate))
            return candidate;
    }
    throw StateError(u"Could not resolve unique path for "_s + name);
}

} // namespace varnesk
