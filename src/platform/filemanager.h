#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace varnesk {

// Starts the desktop's file manager showing path (an existing file) selected; completes once
// the file manager has it. On Linux through the freedesktop file-manager interface on the
// session bus, else the folder is opened; on Windows "explorer.exe" "/select," path. Throws a
// VarneskException when no way worked.
QCoro::Task<void> showInFileManager(QString path);

} // namespace varnesk
