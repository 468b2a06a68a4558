#pragma once

#include <QString>
#include <QStringList>

namespace varnesk {

// The part files this device made and has not yet moved into place or removed, kept in the
// journal "part-files" of the application's data folder. An entry is written, and flushed,
// before its file is created; right after the creation it gets the file's identity (device,
// inode and birth time), flushed too; once the file is renamed or removed the entry is cleared.
// A run that ended without clearing (a crash, kill -9) leaves entries behind, and the next start
// removes exactly their files: a file at a recorded path that is not the one created there (one
// finished under that name later, a user's file) stays.
//
// Processes are told apart by boot, process id and the process's start time, so a recycled id
// is never taken for a running transfer. Every function may run on any thread; processes that
// share the data folder take turns through the lock file "part-files.lock". A journal that
// cannot be written is logged and the transfer goes on unrecorded: only a crash then leaves its
// file behind.
namespace partfilerecord {

// Notes that this process is about to create path; the entry's id, 0 when nothing was recorded.
quint64 add(const QString &path);
// The file of entry id was created and is open as fd.
void identify(quint64 id, int fd);
// The file of entry id was renamed, removed or never created.
void clear(quint64 id);

// Removes the recorded files of processes that are no longer running and forgets their entries;
// gives the paths removed, each also logged. Blocks on the disk.
QStringList removeLeftovers();
// Removes the files this process still has recorded (the transfers cut off by a quit) and forgets
// them; gives the paths removed. Runs by itself when the application's event loop ends.
QStringList removeOwn();

} // namespace partfilerecord

} // namespace varnesk
