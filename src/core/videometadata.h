#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace varnesk {

// The duration of a video in milliseconds. The player yields none, so the result is always
// absent; a file that cannot be opened is logged ("VideoMetadata"), a missing one is not.
// Never throws.
QCoro::Task<std::optional<qint64>> probeVideoDurationMs(QString path);

} // namespace varnesk
