#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <utility>

namespace varnesk {

struct RegistrationLimits
{
    int maxInFlight = 8;
    // One burst of announcements lasts about 2.6 s: its three datagrams get one answer.
    std::chrono::milliseconds cooldown{3'000};
};

// Which announcements get a registration answer. Announcements cost the sender one datagram
// each and us one connection each, so a flood naming many ports, or repeating itself, gets at
// most maxInFlight connections at once and one attempt per address and port per cooldown; after
// an attempt that failed the next announcement is answered at once. The rest are dropped rather
// than queued: a real peer announces again anyway.
class RegistrationLimiter
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RegistrationLimiter(RegistrationLimits limits = {}, Clock clock = &std::chrono::steady_clock::now);

    // True when a registration to key ("address:port") may start now; it is then in flight
    // until finish(key, answered).
    bool tryStart(const QString &key);
    void finish(const QString &key, bool answered);
    int inFlight() const { return int(m_inFlight.size()); }

private:
    void forgetBefore(std::chrono::steady_clock::time_point now);

    RegistrationLimits m_limits;
    Clock m_clock;
    QSet<QString> m_inFlight;
    QHash<QString, std::chrono::steady_clock::time_point> m_lastStart;
    // The same starts in time order, so forgetting old ones costs nothing per announcement.
    std::deque<std::pair<std::chrono::steady_clock::time_point, QString>> m_starts;
};

} // namespace varnesk
