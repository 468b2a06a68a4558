#pragma once

#include <coroutine>
#include <vector>

namespace varnesk::async_detail {

// Suspended coroutines waiting for one event. They are resumed from the event loop, in arrival
// order, never inside the call that fires the event, so the code that fires it is never
// re-entered. Without an application object they are resumed at once.
class WaitQueue
{
public:
    void add(std::coroutine_handle<> handle) { m_handles.push_back(handle); }
    bool empty() const { return m_handles.empty(); }
    void resumeAll();
    // Takes the first waiter and resumes it later, on its own.
    void resumeFirst();

private:
    std::vector<std::coroutine_handle<>> m_handles;
};

void resumeLater(std::vector<std::coroutine_handle<>> handles);

} // namespace varnesk::async_detail
