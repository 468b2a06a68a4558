#pragma once

namespace varnesk {

// Call once at process start, before threads exist. Streamed transfers allocate and free I/O
// buffers of tens to hundreds of KiB thousands of times a second (inside the socket and TLS
// layers too). By default glibc maps such buffers afresh or hands freed heap back to the
// system, so nearly every buffer costs page faults; this keeps them in the heap for reuse.
// Freed memory kept at the top of the heap is bounded (32 MiB); larger blocks are still mapped
// and returned at once. Does nothing where the C library has no such switches.
void tuneHeapForStreaming();

} // namespace varnesk
