#include "framework/heaptuning.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnesk {

void tuneHeapForStreaming()
{
#if defined(__GLIBC__)
    // Setting either ends glibc's adaptation, so both are set.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

HeapTrimmer::HeapTrimmer(Limits limits, QObject *parent) : QObject(parent), m_limits(limits)
{
    m_timer.callOnTimeout(this, &HeapTrimmer::trim);
    m_timer.start(m_limits.interval);
}

bool HeapTrimmer::trim()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    // Counts the free chunks of every thread's heap, also those whose pages went back already.
    const qint64 free = qint64(mallinfo2().fordblks);
    m_freeLeast = std::min(m_freeLeast, free);
    if (free - m_freeLeast <= m_limits.freeBytes)
        return false;
    malloc_trim(0);
    m_freeLeast = qint64(mallinfo2().fordblks);
    return true;
#else
    return false;
#endif
}

} // namespace varnesk
