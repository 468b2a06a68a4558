#pragma once

#include "framework/async/keyedlock.h"

#include <qcoro/qcorotask.h>

namespace varnesk {

// Runs jobs one after another in the order they were submitted; each run() gives the job's
// result (or error) to its own awaiter, and a failing job does not stop the ones after it. The
// returned task MUST be awaited or passed to detached(). The queue may be destroyed while jobs
// wait: they still run, in order.
class SerialQueue
{
public:
    template<typename F>
    auto run(F job) -> std::invoke_result_t<F>
    {
        return runIn(m_lock, std::move(job));
    }
    bool isBusy() const { return m_lock.isLocked(QString()); }

private:
    template<typename F>
    static auto runIn(KeyedLock lock, F job) -> std::invoke_result_t<F>
    {
        auto guard = co_await lock.lock(QString());
        co_return co_await job();
    }

    KeyedLock m_lock;
};

} // namespace varnesk
