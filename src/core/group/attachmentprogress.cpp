/*
 * Turns a download's byte counts into a fraction and decides which progress reports of a transfer
 * pass, by one remembered time per key.
 */
#include "core/group/attachmentprogress.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <memory>

namespace varnesk {

std::optional<double> AttachmentDownloadProgress::fraction() const
{
    if (totalBytes < 1)
        return std::nullopt;
    return qBound(0.0, double(receivedBytes) / double(totalBytes), 1.0);
}

ProgressThrottle::ProgressThrottle(Clock clock, std::chrono::milliseconds interval)
    : m_clock(std::move(clock)), m_interval(interval)
{
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        // The lambda shares ownership of the timer, so copies of the clock count from the same
        // start.
        m_clock = [timer] { return std::chrono::milliseconds(timer->elapsed()); };
    }
}

bool ProgressThrottle::admit(const QString &key, qint64 done, qint64 total)
{
    const auto at = m_clock();
    const auto last = m_last.constFind(key);
    // With 100 ms, a report at 1000 passes, one at 1060 is refused without moving the stored time,
    // and one at 1100 passes.
    if (last != m_last.constEnd() && done != total && at - *last < m_interval)
        return false;
    // A transfer that reached its total starts afresh when it runs again (a resend).
    if (done == total)
        m_last.remove(key);
    else
        m_last.insert(key, at);
    return true;
}

} // namespace varnesk
