#include "framework/heaptuning.h"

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

} // namespace varnesk
