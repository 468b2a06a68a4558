#pragma once

#include <QtGlobal>

#include <deque>
#include <optional>
#include <utility>

namespace varnesk {

// When the timeline reads the store's changes and draws its finished steps, from the times the
// feed passes in (milliseconds on any steady clock). A step after a quiet spell is drawn in the
// next frame. While writes keep coming, what is ready waits up to the burst interval so that a
// flood is drawn a few times a second, and each step drawn while the flood lasts doubles the
// interval, up to longest; a step after a whole interval with nothing drawn starts it over (a
// lull of a frame or two within a flood does not). Changes are read half an interval apart while
// writes keep coming, and a frame after the last write.
class TimelinePace
{
public:
    TimelinePace(int frameMs, int burstMs, int longestMs);

    int frameMs() const { return m_frameMs; }
    int intervalMs() const { return m_intervalMs; }

    // A step is ready and none was waiting.
    void stepReady(qint64 now);
    // Whether what is ready waits at now.
    bool holds(qint64 now, bool moreComing) const;
    // What was ready was drawn at now; moreComing as holds() had it.
    void applied(qint64 now, bool moreComing);

    // A read of the changes finished at now, with writes reported meanwhile (writes, counted on
    // any scale that grows with each write).
    void readDone(qint64 now, qint64 writes);
    // Whether the next read starts at now, with writes as counted then: the writes stopped for
    // a frame, or half an interval passed since the last read.
    bool reads(qint64 now, qint64 writes);
    // Whether writes come faster than one change at a time: more than floodWrites within the
    // last frame, as counted at the reads. A change a person makes now and then is drawn at
    // once; commits one after another are a flood even when each read finds only its own.
    bool flooding(qint64 now, qint64 writes);

    static constexpr qint64 floodWrites = 4;

private:
    int m_frameMs;
    int m_burstMs;
    int m_longestMs;
    int m_intervalMs;
    qint64 m_oldestReady = 0;
    std::optional<qint64> m_lastApplied;
    qint64 m_lastRead = 0;
    qint64 m_writesSeen = 0;
    // (time, writes) at the reads of the last frame, and the last one before it.
    std::deque<std::pair<qint64, qint64>> m_notes;
};

} // namespace varnesk
