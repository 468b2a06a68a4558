#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace varnesk {

// Hand a saved file to the desktop. Both answer false (with one warning on "FileReveal") when
// the file is missing or the desktop refused; neither throws, and no command line is ever built
// from the path.
QCoro::Task<bool> revealFileInFolder(QString path);
QCoro::Task<bool> openFileWithDefaultApp(QString path);

} // namespace varnesk
