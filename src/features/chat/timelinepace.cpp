/*
 * Keeps one interval that paces both drawing and reading: stepReady may reset it to the burst
 * length, applied doubles it, holds waits the whole of it and reads half. Callers pass in the
 * times and a running count of writes.
 */
#include "features/chat/timelinepace.h"

#include <algorithm>

namespace varnesk {

TimelinePace::TimelinePace(int frameMs, int burstMs, int longestMs)
    : m_frameMs(frameMs)
    , m_burstMs(burstMs)
    , m_longestMs(std::max(burstMs, longestMs))
    , m_intervalMs(burstMs)
{
}

void TimelinePace::stepReady(qint64 now)
{
    if (!m_lastApplied || now - *m_lastApplied >= m_intervalMs)
        m_intervalMs = m_burstMs;
    m_oldestReady = now;
}

bool TimelinePace::holds(qint64 now, bool moreComing) const
{
    return moreComing && now - m_oldestReady < m_intervalMs;
}

void TimelinePace::applied(qint64 now, bool moreComing)
{
    m_lastApplied = now;
    if (moreComing)
        m_intervalMs = std::min(m_longestMs, 2 * m_intervalMs);
}

void TimelinePace::readDone(qint64 now, qint64 writes)
{
    m_lastRead = now;
    m_writesSeen = writes;
}

bool TimelinePace::reads(qint64 now, qint64 writes)
{
    const bool stopped = writes == m_writesSeen;
    m_writesSeen = writes;
    return stopped || now - m_lastRead >= m_intervalMs / 2;
}

bool TimelinePace::flooding(qint64 now, qint64 writes)
{
    // The front note goes only when the next is a frame old too, so one count from before the
    // frame stays as the base: with frame 16 and now 100, notes at 70, 80 and 95 become 80 and 95.
    while (m_notes.size() > 1 && m_notes[1].first <= now - m_frameMs)
        m_notes.pop_front();
    const qint64 before = m_notes.empty() ? writes : m_notes.front().second;
    m_notes.emplace_back(now, writes);
    return writes - before > floodWrites;
}

} // namespace varnesk
