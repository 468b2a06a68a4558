#pragma once

#include "framework/chunksource.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace varnesk {

// Saves a received file directly inside directory (created with its parents when missing) and
// completes with its final path. The bytes go to a hidden ".part" file beside it, are checked
// against expectedSize (negative: no size check) and, when given and not empty, against
// expectedSha256 (hexadecimal, any case), and only then move to the sanitised name or the next
// free "name (n).ext"; an existing file is never replaced. On any failure the ".part" file is
// removed, no final file exists, and the error that stopped the save is raised.
// Writing and hashing run on a worker while the next chunks are read; memory stays bounded.
// onProgress gets the running byte count after each chunk. A name too long for the file system
// is shortened, keeping its extension. With partFileName the bytes go to that fixed name instead,
// replacing a file an earlier try left there.
QCoro::Task<QString> saveFile(QString directory, QString fileName, qint64 expectedSize,
                              std::optional<QString> expectedSha256, ChunkSource stream,
                              std::function<void(qint64)> onProgress,
                              std::optional<QDateTime> lastModified = std::nullopt,
                              std::optional<QString> partFileName = std::nullopt);

// Removes the temporary files that saves of a process no longer running left behind, wherever
// they were written, as the part-file record (partfilerecord.h) holds them: never a file of
// another name or origin, however it is named, nor one still being written. Gives the paths
// removed; blocks on the disk.
QStringList removeLeftoverPartFiles();

// The last segment of an offered name, slashes and backslashes both separating; control
// characters are dropped, and a name with nothing left, or "." or "..", becomes "unnamed".
QString sanitizeFileName(const QString &fileName);

// The first free path for safeName inside directory: safeName, then "base (1).ext" and so on to
// 9999; any existing entry counts as taken, a dangling link included.
QString resolveUniquePath(const QString &directory, const QString &safeName);

} // namespace varnesk
