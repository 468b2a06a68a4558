#pragma once

#include <QByteArrayView>
#include <QString>

namespace varnesk {

// Replaces the file at `path` with `data` as one step (write, flush to disk, rename), readable
// and writable only by this user; creates the folder when missing. An interrupted write leaves
// the previous file whole. Throws a VarneskException naming the path.
void writePrivateFile(const QString &path, QByteArrayView data);

// Keeps `data`, what the file at `path` held when it could not be used, beside it as
// "<path>.unreadable-<UTC time>" (a number added when that name is taken), private to this
// user like the file itself. Answers the path of the copy; throws like writePrivateFile.
QString keepAside(const QString &path, QByteArrayView data);

} // namespace varnesk
