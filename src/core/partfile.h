#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

struct evp_md_ctx_st;

namespace varnesk {

// A file being received. It is created exclusively under its temporary name in the destination
// folder (a planted link or file is never opened), written and hashed in order, and reaches a
// final name only through commit(), which never replaces an existing entry. Destroyed without a
// commit, it closes and removes itself. It is in the part-file record (partfilerecord.h) from
// before its creation until its move or removal.
//
// The bytes reach the disk before the final name does, and the folder's entry right after, so
// a power loss never leaves a checked file truncated under its final name. They go to the disk
// while they arrive, so the flush of finish() is short: where the file system takes direct
// writes they bypass the page cache (whose copy costs more than the disk here) through an
// aligned buffer of stagingBytes; elsewhere each write starts the write-back of its own bytes
// and waits for those written more than writeBehindBytes before, so the file's unwritten pages
// in the page cache stay bounded.
//
// write(), hash(), finish() and commit() may run on worker threads: write() and hash() each one
// call at a time, finish() and commit() alone; the rest belongs to the thread that owns the file.
class PartFile
{
public:
    // Flushes a file or folder descriptor to disk; 0 or -1 with errno, like fsync.
    using SyncFunction = std::function<int(int fd)>;
    // Writes back a range of a file descriptor: started only, or with wait until it is on the
    // disk; 0 or -1 with errno, like sync_file_range.
    using RangeSyncFunction = std::function<int(int fd, qint64 offset, qint64 length, bool wait)>;
    // How far the bytes on the disk may lag behind those written.
    static constexpr qint64 writeBehindBytes = qint64(16) << 20;
    static constexpr qsizetype stagingBytes = qsizetype(4) << 20;

    // Absent when an entry of that name already exists; throws VarneskException on any other
    // failure to open the folder or create the file. sync defaults to fsync, rangeSync to
    // sync_file_range. Without direct, writes always go through the page cache.
    static std::unique_ptr<PartFile> create(const QString &directory, const QString &name,
                                            SyncFunction sync = {}, RangeSyncFunction rangeSync = {},
                                            bool direct = true);
    // As create(), under a fixed name: an entry of that name (an earlier try's file) is removed
    // first, never followed.
    static std::unique_ptr<PartFile> replace(const QString &directory, const QString &name,
                                             SyncFunction sync = {}, RangeSyncFunction rangeSync = {},
                                             bool direct = true);
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    QString path() const;

    // Appends the chunks and moves the write-back on; the error text, empty on success. A
    // write-back that fails fails the write: the error would not be reported again by finish().
    QString write(const QList<QByteArray> &chunks);
    // Feeds the chunks to the SHA-256. May run alongside write() of the same chunks.
    QString hash(const QList<QByteArray> &chunks);
    // Sets the modification time when given, flushes the file to disk, closes it and ends the
    // hash; error text.
    QString finish(const std::optional<QDateTime> &modified);
    // Lower-case hexadecimal SHA-256 of everything written; valid after finish().
    QByteArray sha256Hex() const { return m_digest; }

    // Moves the file to safeName, or to the next free "base (n).ext" when that is taken (also
    // when it is taken between the check and the move), then flushes the folder; a folder that
    // cannot be flushed is logged, the file is in place. Returns the final path.
    QString commit(const QString &safeName);
    // Closes and removes the file now, unless committed; the destructor then has nothing to do.
    void discard();

private:
    PartFile(QString directory, QString name, int dirFd, int fd, SyncFunction sync,
             RangeSyncFunction rangeSync, bool direct);
    QString writeBuffered(const QList<QByteArray> &chunks);
    QString writeBack();
    // Writes the first length bytes of the staging buffer and keeps the rest at its start.
    QString writeStaged(qsizetype length);
    // Leaves direct writes; false when the descriptor refuses.
    bool endDirect();

    QString m_directory;
    QString m_name;
    int m_dirFd = -1;
    int m_fd = -1;
    bool m_committed = false;
    quint64 m_recordId = 0;
    SyncFunction m_sync;
    RangeSyncFunction m_rangeSync;
    // Bytes written; those whose write-back was started; those known to be on the disk.
    qint64 m_written = 0;
    qint64 m_started = 0;
    qint64 m_settled = 0;
    // The aligned buffer of direct writes, absent when the file takes them through the cache.
    struct FreeAligned { void operator()(char *p) const { std::free(p); } };
    std::unique_ptr<char, FreeAligned> m_staging;
    qsizetype m_staged = 0;
    evp_md_ctx_st *m_hash = nullptr;
    QByteArray m_digest;
};

// File names longer than this many bytes are refused by the file systems in use.
inline constexpr qsizetype fileNameBytes = 255;

// name shortened to at most maxBytes bytes of its file-system form: the base first (down to one
// character), then the extension; the base and extension split at the last dot that is not the
// first character.
QString fitFileName(const QString &name, qsizetype maxBytes = fileNameBytes);

// The first of name, "base (1).ext" ... "base (9999).ext" for which taken() is false, the base
// and extension split at the last dot that is not the first character, each candidate fitted to
// fileNameBytes; a StateError "Could not resolve unique path for " + name when all are taken.
QString firstFreeName(const QString &name, const std::function<bool(const QString &)> &taken);

} // namespace varnesk
