#pragma once

namespace varnesk {

// Call once at process start, before threads exist. Streamed transfers allocate and free I/O
// buffers of tens to hundreds of KiB thousands of times a second, inside Qt's socket and TLS
// layers too. glibc by default maps such buffers afresh or hands freed heap back to the system
// when a batch of them is freed together, so nearly every buffer is faulted in again (a 1 GiB
// HTTPS receive took about 150 000 faults and 7-9 s of CPU, now a few thousand and about 1 s).
// The fixed thresholds lie within the range glibc's own adaptation reaches: blocks up to 4 MiB
// stay in the heap for reuse, at most 32 MiB of free heap top is kept, larger blocks are still
// mapped and returned at once. Does nothing where the C library has no such switches.
void tuneHeapForStreaming();

} // namespace varnesk
