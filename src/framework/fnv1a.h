#pragma once

#include <QStringView>

#include <cstdint>

namespace varnesk {

// FNV-1a, 32 bits, over the UTF-16 code units of a text (each unit taken whole). Deterministic
// across runs, processes and builds, unlike qHash, which is seeded: use it wherever a text must
// map to the same number on every device (a room's colour, a notification id).
inline std::uint32_t fnv1a32(QStringView text)
{
    std::uint32_t hash = 0x811C9DC5u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 0x01000193u;
    }
    return hash;
}

} // namespace varnesk
