/*
 * Hands suspended coroutines to the event loop after taking them out of the queue, so one that
 * waits again while being resumed joins a fresh list.
 */
#include "framework/async/waitqueue.h"

#include <QCoreApplication>

namespace varnesk::async_detail {

void resumeLater(std::vector<std::coroutine_handle<>> handles)
{
    if (handles.empty())
        return;
    auto resume = [handles = std::move(handles)] {
        for (auto handle : handles)
            handle.resume();
    };
    // One queued call resumes the whole batch in order.
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(resume), Qt::QueuedConnection);
    else
        resume();
}

void WaitQueue::resumeAll() { resumeLater(std::exchange(m_handles, {})); }

void WaitQueue::resumeFirst()
{
    if (m_handles.empty())
        return;
    auto first = m_handles.front();
    m_handles.erase(m_handles.begin());
    resumeLater({first});
}

} // namespace varnesk::async_detail
