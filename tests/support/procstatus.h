#pragma once

#include <QtGlobal>

#include <optional>

namespace varnesk::test {

// A "kB" field of /proc/<pid>/status ("VmRSS", "VmHWM"); nothing when the process or the field
// is gone.
std::optional<qint64> procStatusKiB(qint64 pid, const char *field);

} // namespace varnesk::test
