#pragma once

#include <QtGlobal>

#include <optional>

namespace varnesk::test {

// A "kB" field of /proc/<pid>/status ("VmRSS", "VmHWM"); nothing when the process or the field
// is gone.
std::optional<qint64> procStatusKiB(qint64 pid, const char *field);

// User plus system CPU time the process (or only its thread tid) has used so far, in
// milliseconds.
std::optional<qint64> procCpuMs(qint64 pid, qint64 tid = -1);

} // namespace varnesk::test
