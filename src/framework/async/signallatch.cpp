#include "framework/async/signallatch.h"

namespace varnesk::async_detail {

void SignalLatch::release()
{
    if (m_released)
        return;
    m_released = true;
    // Emitted directly: the waiter's connection is queued, so it resumes from the event loop.
    Q_EMIT released();
}

} // namespace varnesk::async_detail
