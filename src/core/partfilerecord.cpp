/*
 * Keeps a text journal of the files being received and removes those whose process ended without
 * clearing them. add() appends a "+" line, identify() a "=" line and clear() a "-" line, tied
 * together by token and sequence number; parseJournal() folds them into the entries still open,
 * and sweep() acts on those and writes the journal anew. The entries of this process also live in
 * memory, so removeOwn() works without reading the journal. The public functions take the state's
 * mutex first and the journal's lock file inside it; keep that order.
 */
#include "core/partfilerecord.h"

#include "framework/logger.h"
#include "framework/text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace varnesk::partfilerecord {

namespace {

const Logger &log()
{
    static const Logger logger("FileSaver");
    return logger;
}

// A journal that grows past this while this process has nothing under way is written anew.
constexpr qint64 compactAbove = 256 * 1024;
// A file created right after its entry, before its identity reached the journal, is empty and
// was changed within this long of the entry.
constexpr qint64 unidentifiedSlackMs = 10 * 60 * 1000;

QString journalPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/part-files"_s;
}

// Empty when the file cannot be opened, which the callers take as "not known".
QByteArray readSmallFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Field 22 of /proc/PID/stat: when the process started, in clock ticks since boot.
QByteArray startTimeOf(const QByteArray &pid)
{
    const QByteArray stat = readSmallFile(QByteArray("/proc/" + pid + "/stat").constData());
    // The program name in parentheses may itself hold spaces or ')', so counting starts after the
    // last one. Skipping ") " puts field 3 at index 0 and so field 22 at index 19.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

// Empty where /proc cannot be read. Read once, since it cannot change while this process runs.
QByteArray bootId()
{
    static const QByteArray id = readSmallFile("/proc/sys/kernel/random/boot_id").replace('-', "");
    return id;
}

// "boot:pid:start" of this process.
const QByteArray &ownToken()
{
    static const QByteArray token = []() -> QByteArray {
        const QByteArray pid = QByteArray::number(qint64(::getpid()));
        return bootId() + ':' + pid + ':' + startTimeOf(pid);
    }();
    return token;
}

// A malformed token or one of another boot counts as ended, and a differing start time means the
// id now belongs to a newer process. Parts that are empty are not compared.
bool processRunning(const QByteArray &token)
{
    const QList<QByteArray> parts = token.split(':');
    if (parts.size() != 3)
        return false;
    const QByteArray &boot = parts.at(0);
    const QByteArray &pid = parts.at(1);
    bool ok = false;
    const qint64 number = pid.toLongLong(&ok);
    // kill() takes 0 and negative ids as process groups, and a larger number would be changed by
    // the cast to pid_t.
    if (!ok || number <= 0 || number > std::numeric_limits<pid_t>::max())
        return false;
    if (!boot.isEmpty() && !bootId().isEmpty() && boot != bootId())
        return false;
    const QByteArray start = startTimeOf(pid);
    if (!start.isEmpty() && !parts.at(2).isEmpty())
        return start == parts.at(2);
    // Without /proc: whether any process has that id (ESRCH only when none has).
    return ::kill(pid_t(number), 0) == 0 || errno != ESRCH;
}

struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birthSec = -1; // -1: the file system keeps no birth time
    quint32 birthNsec = 0;
};

struct Seen
{
    Identity identity;
    bool regular = false;
    qint64 size = 0;
    qint64 changedMs = 0;
};

// Describes path, or the open file fd itself when path is empty and flags hold AT_EMPTY_PATH. A
// link is not followed, so one found at a recorded path shows up as not regular.
std::optional<Seen> statOf(int fd, const QByteArray &path, int flags)
{
    struct statx st;
    if (::statx(fd, path.constData(), flags | AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_INO | STATX_SIZE | STATX_CTIME | STATX_BTIME, &st) != 0)
        return std::nullopt;
    Seen seen;
    // Major number in the upper 32 bits, minor in the lower: device 8:1 becomes 34359738369.
    seen.identity.device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
    seen.identity.inode = st.stx_ino;
    // The mask tells whether a birth time was supplied. Without one birthSec stays -1, and
    // isOurFile() goes by device and inode alone.
    if (st.stx_mask & STATX_BTIME) {
        seen.identity.birthSec = st.stx_btime.tv_sec;
        seen.identity.birthNsec = st.stx_btime.tv_nsec;
    }
    seen.regular = S_ISREG(st.stx_mode);
    seen.size = qint64(st.stx_size);
    // The change time, because the modification time can be set at will, as PartFile::finish() may
    // do.
    seen.changedMs = qint64(st.stx_ctime.tv_sec) * 1000 + st.stx_ctime.tv_nsec / 1000000;
    return seen;
}

// One file under way. Only token and seq together identify it, as each process counts seq from 1.
// identity is absent until identify() has succeeded.
struct Entry
{
    QByteArray token;
    QByteArray seq;
    QByteArray path; // the file-system form
    qint64 notedMs = 0;
    std::optional<Identity> identity;
};

QByteArray key(const QByteArray &token, const QByteArray &seq)
{
    return token + ' ' + seq;
}

// Percent encoding leaves no space or line break in the path, so parseJournal() finds exactly five
// fields: "/tmp/a b" is written as "%2Ftmp%2Fa%20b".
QByteArray addLine(const Entry &e)
{
    return "+ " + e.token + ' ' + e.seq + ' ' + QByteArray::number(e.notedMs) + ' '
           + e.path.toPercentEncoding() + '\n';
}

// Needs e.identity to be set. The line has seven fields, and an unknown birth time goes through as
// -1.
QByteArray identityLine(const Entry &e)
{
    const Identity &i = *e.identity;
    return "= " + e.token + ' ' + e.seq + ' ' + QByteArray::number(i.device) + ' ' + QByteArray::number(i.inode)
           + ' ' + QByteArray::number(i.birthSec) + ' ' + QByteArray::number(i.birthNsec) + '\n';
}

// Whether the file at the entry's path is the one this device created there.
bool isOurFile(const Entry &e)
{
    const std::optional<Seen> seen = statOf(AT_FDCWD, e.path, 0);
    if (!seen || !seen->regular)
        return false;
    // For an entry noted at 1000000 ms, an empty file changed between 998000 and 1600000 ms is
    // taken as ours; one with content is left alone.
    if (!e.identity) {
        // Ended between the entry and its identity: the file, if any, was just created.
        return seen->size == 0 && seen->changedMs >= e.notedMs - 2000
               && seen->changedMs <= e.notedMs + unidentifiedSlackMs;
    }
    const Identity &was = *e.identity;
    const Identity &now = seen->identity;
    if (was.device != now.device || was.inode != now.inode)
        return false;
    // An inode number can be given out again once its file is deleted, so the birth time has to
    // match too where both sides have it.
    return was.birthSec < 0 || now.birthSec < 0 || (was.birthSec == now.birthSec && was.birthNsec == now.birthNsec);
}

// The entries still open, in the order they were added.
QList<Entry> parseJournal(const QByteArray &text)
{
    QList<Entry> entries;
    // Positions in entries, which stay right because nothing is taken out before the loop ends.
    // Lines "+ T 1", "+ T 2", "- T 1" leave just entry 2.
    QHash<QByteArray, qsizetype> index;
    QSet<QByteArray> cleared;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // Passes over the empty piece after the last line break and over a line cut off this
        // early.
        if (f.size() < 3)
            continue;
        const QByteArray k = key(f.at(1), f.at(2));
        // The first "+" line of a key wins; a repeated one is ignored.
        if (f.at(0) == "+" && f.size() == 5 && !index.contains(k)) {
            Entry e;
            e.token = f.at(1);
            e.seq = f.at(2);
            e.notedMs = f.at(3).toLongLong();
            e.path = QByteArray::fromPercentEncoding(f.at(4));
            // A relative path would depend on the current folder of whichever process sweeps.
            if (e.path.startsWith('/')) {
                index.insert(k, entries.size());
                entries.append(std::move(e));
            }
        } else if (f.at(0) == "=" && f.size() == 7 && index.contains(k)) {
            Identity i;
            i.device = f.at(3).toULongLong();
            i.inode = f.at(4).toULongLong();
            i.birthSec = f.at(5).toLongLong();
            i.birthNsec = f.at(6).toUInt();
            entries[index.value(k)].identity = i;
        } else if (f.at(0) == "-") {
            cleared.insert(k);
        }
    }
    entries.removeIf([&](const Entry &e) { return cleared.contains(key(e.token, e.seq)); });
    return entries;
}

// write() may take only part of the bytes or be interrupted by a signal, so it goes on from where
// it stopped. After false, some of the bytes may already be in the file.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Makes a name just created or renamed in the folder durable. Best effort: a failure is not
// reported.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Holds the lock file of a journal: processes sharing it take turns.
class JournalLock
{
public:
    // The lock has a file of its own because sweep() replaces the journal by a rename, and a lock
    // on the journal would stay with the old file. It waits until the holder lets go, also when
    // that is the same thread, so neither append() nor sweep() may be called while one is held.
    explicit JournalLock(const QString &journal)
    {
        QDir().mkpath(QFileInfo(journal).path());
        m_fd = ::open(QFile::encodeName(journal + u".lock"_s).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~JournalLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// With durable the lines are on the disk before true is returned. The folder is flushed only when
// this call created the journal, since later appends leave its name as it is.
bool append(const QString &journal, const QByteArray &lines, bool durable)
{
    const JournalLock lock(journal);
    if (!lock.held())
        return false;
    const QByteArray path = QFile::encodeName(journal);
    const bool existed = ::access(path.constData(), F_OK) == 0;
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, lines);
    if (ok && durable)
        ok = ::fdatasync(fd) == 0;
    ::close(fd);
    if (ok && durable && !existed)
        syncFolder(QFileInfo(journal).path());
    return ok;
}

// Under the journal's lock: removes the files of entries whose process has ended and writes the
// journal again with the rest.
QStringList sweep(const QString &journal)
{
    const JournalLock lock(journal);
    if (!lock.held())
        return {};
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<Entry> entries = parseJournal(file.readAll());
    file.close();
    QStringList removed;
    QByteArray kept;
    // Each foreign token is looked up once, however many entries carry it.
    QHash<QByteArray, bool> running;
    for (const Entry &e : entries) {
        if (e.token != ownToken()) {
            auto it = running.constFind(e.token);
            if (it == running.cend())
                it = running.insert(e.token, processRunning(e.token));
            if (!*it) {
                // The file goes before its entry does: after a crash in between, the next sweep
                // finds the path gone and drops the entry then.
                if (isOurFile(e) && ::unlink(e.path.constData()) == 0)
                    removed << QFile::decodeName(e.path);
                continue;
            }
        }
        kept += addLine(e);
        if (e.identity)
            kept += identityLine(e);
    }
    const QString next = journal + u".new"_s;
    const QByteArray nextPath = QFile::encodeName(next);
    const int fd = ::open(nextPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Flushed before the rename, so the journal's name leads to the whole old text or the
        // whole new one. On a failure the old journal stays and its entries are examined again by
        // the next sweep.
        const bool ok = writeAll(fd, kept) && ::fdatasync(fd) == 0;
        ::close(fd);
        if (ok && ::rename(nextPath.constData(), QFile::encodeName(journal).constData()) == 0)
            syncFolder(QFileInfo(journal).path());
        else
            ::unlink(nextPath.constData());
    }
    return removed;
}

// journal is empty when the entry could not be written there; the entry then exists in memory
// only.
struct Live
{
    QString journal;
    Entry entry;
};

struct State
{
    QMutex mutex;
    quint64 nextId = 1;
    QHash<quint64, Live> live;
};

State &state()
{
    static State s;
    return s;
}

void removeOwnAtQuit()
{
    static std::once_flag once;
    // Connected once, however many files are added. The connection is direct because the event
    // loop that would deliver a queued call has already ended.
    std::call_once(once, [] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { removeOwn(); }, Qt::DirectConnection);
    });
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void warnUnrecorded(const QString &path)
{
    log().warning(u"Cannot record the temporary file "_s + logSafe(path) + u" in "_s + logSafe(journalPath())
                  + u": a crash would leave it behind"_s);
}

} // namespace

// The caller creates the file only after this returns, hence the flushed append. An id, counted
// from 1, comes back even when the journal could not be written.
quint64 add(const QString &path)
{
    removeOwnAtQuit();
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    Live live;
    live.journal = journalPath();
    live.entry.token = ownToken();
    const quint64 id = s.nextId++;
    live.entry.seq = QByteArray::number(id);
    // Made absolute, as parseJournal() drops other paths.
    live.entry.path = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    live.entry.notedMs = nowMs();
    if (!append(live.journal, addLine(live.entry), true)) {
        warnUnrecorded(path);
        // Still removed on a quit.
        live.journal.clear();
    }
    s.live.insert(id, std::move(live));
    return id;
}

void identify(quint64 id, int fd)
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    const auto it = s.live.find(id);
    if (it == s.live.end())
        return;
    // Asks the descriptor, not the path, which could name another file by now. On failure the
    // entry keeps no identity, and isOurFile() judges by size and time.
    const std::optional<Seen> seen = statOf(fd, QByteArray(""), AT_EMPTY_PATH);
    if (!seen)
        return;
    it->entry.identity = seen->identity;
    if (!it->journal.isEmpty() && !append(it->journal, identityLine(it->entry), true))
        warnUnrecorded(QFile::decodeName(it->entry.path));
}

void clear(quint64 id)
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    // An unknown id gives an empty Live, so clearing twice, or after removeOwn(), does nothing.
    const Live live = s.live.take(id);
    if (live.journal.isEmpty())
        return;
    // Not flushed: an entry left by a crash here finds its path gone or holding another file.
    append(live.journal, "- " + live.entry.token + ' ' + live.entry.seq + '\n', false);
    const bool idle = std::none_of(s.live.cbegin(), s.live.cend(),
                                   [&](const Live &other) { return other.journal == live.journal; });
    // append() has released the lock file by now, so sweep() can take it. The size must exceed
    // 262144 bytes.
    if (idle && QFileInfo(live.journal).size() > compactAbove)
        sweep(live.journal);
}

QStringList removeLeftovers()
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    const QStringList removed = sweep(journalPath());
    for (const QString &path : removed)
        log().info(u"Removed the part file of a transfer cut short: "_s + logSafe(path));
    return removed;
}

QStringList removeOwn()
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    QStringList removed;
    QHash<QString, QByteArray> cleared;
    for (const Live &live : std::as_const(s.live)) {
        // Checked here as well: a different file that has since taken the path stays.
        if (isOurFile(live.entry) && ::unlink(live.entry.path.constData()) == 0)
            removed << QFile::decodeName(live.entry.path);
        // Gathered by journal, so each one is locked and written once.
        if (!live.journal.isEmpty())
            cleared[live.journal] += "- " + live.entry.token + ' ' + live.entry.seq + '\n';
    }
    s.live.clear();
    for (auto it = cleared.cbegin(); it != cleared.cend(); ++it)
        append(it.key(), it.value(), false);
    for (const QString &path : std::as_const(removed))
        log().info(u"Removed the part file of a transfer cut off: "_s + logSafe(path));
    return removed;
}

} // namespace varnesk::partfilerecord
