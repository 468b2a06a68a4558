/*
 * Decides by key whether a start may go ahead, with tryStart and finish sharing the in-flight set
 * and the start times. Each tryStart first expires old starts, then checks the key and the free
 * slots. Every true answer needs a finish, or its slot stays taken.
 */
#include "core/discovery/registrationlimiter.h"

namespace varnesk {

RegistrationLimiter::RegistrationLimiter(RegistrationLimits limits, Clock clock)
    : m_limits(limits)
    , m_clock(std::move(clock))
{
}

bool RegistrationLimiter::tryStart(const QString &key)
{
    const auto now = m_clock();
    forgetBefore(now);
    if (m_inFlight.contains(key) || m_lastStart.contains(key) || m_inFlight.size() >= m_limits.maxInFlight)
        return false;
    m_inFlight.insert(key);
    m_lastStart.insert(key, now);
    m_starts.emplace_back(now, key);
    return true;
}

void RegistrationLimiter::finish(const QString &key, bool answered)
{
    m_inFlight.remove(key);
    // Its entry in m_starts stays; forgetBefore skips it once another start has replaced it.
    if (!answered)
        m_lastStart.remove(key);
}

void RegistrationLimiter::forgetBefore(std::chrono::steady_clock::time_point now)
{
    while (!m_starts.empty() && now - m_starts.front().first >= m_limits.cooldown) {
        const auto &[at, key] = m_starts.front();
        // With a 3 s cooldown, a key started at 0 s, failed and restarted at 1 s stays blocked at
        // 3 s, because the times differ.
        if (m_lastStart.value(key) == at)
            m_lastStart.remove(key);
        m_starts.pop_front();
    }
}

} // namespace varnesk
