#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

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

// Gives freed heap back to the system once a burst is over. The thresholds above keep freed
// buffers for reuse, and what many short-lived connections leave free lies scattered through the
// heaps of several threads: after a flood of connections the process stayed at its peak for good.
// Now and then, when more than a few MiB of the heap came free, the free pages are returned; a
// transfer in progress faults its buffers in again once per check at most. Does nothing where the
// C library cannot do it.
class HeapTrimmer : public QObject
{
public:
    struct Limits
    {
        std::chrono::milliseconds interval{10'000};
        qint64 freeBytes = 8 * 1024 * 1024;
    };

    explicit HeapTrimmer(QObject *parent = nullptr) : HeapTrimmer(Limits{}, parent) {}
    HeapTrimmer(Limits limits, QObject *parent = nullptr);

    // Gives back now when more than the limit came free since the last time; true when it did.
    bool trim();

private:
    Limits m_limits;
    QTimer m_timer;
    // The least free since the last time: only what came free since then counts, so pages given
    // back already are not walked again for nothing.
    qint64 m_freeLeast = 0;
};

} // namespace varnesk
