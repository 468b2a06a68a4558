#include "framework/http/socketthreads.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace varnesk {

void SocketThreads::Lane::post(std::function<void()> job)
{
    if (enqueue(std::move(job)))
        wake();
}

bool SocketThreads::Lane::enqueue(std::function<void()> job)
{
    const std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    // A lane that has its run posted, or is running, takes the job in that run or the next one
    // it posts itself: a broadcast to many sockets of one lane wakes its thread once.
    return !std::exchange(m_scheduled, true);
}

void SocketThreads::Lane::wake()
{
    QMetaObject::invokeMethod(m_context, [this] { runPosted(); }, Qt::QueuedConnection);
}

void SocketThreads::Lane::runPosted()
{
    std::vector<std::function<void()>> jobs;
    {
        const std::lock_guard lock(m_mutex);
        jobs.swap(m_jobs);
    }
    for (const auto &job : jobs)
        job();
    bool more = false;
    {
        const std::lock_guard lock(m_mutex);
        more = !m_jobs.empty();
        m_scheduled = more;
    }
    // Jobs posted meanwhile get a run of their own, so a stream of them never holds off the
    // thread's socket events.
    if (more)
        QMetaObject::invokeMethod(m_context, [this] { runPosted(); }, Qt::QueuedConnection);
}

bool SocketThreads::FrameBudget::take(qint64 bytes, std::function<void()> retry)
{
    const std::lock_guard lock(m_mutex);
    if (bytes <= m_free || m_free == m_total) {
        m_free -= bytes;
        return true;
    }
    m_waiting.push_back(std::move(retry));
    return false;
}

void SocketThreads::FrameBudget::give(qint64 bytes)
{
    std::vector<std::function<void()>> waiting;
    {
        const std::lock_guard lock(m_mutex);
        m_free += bytes;
        waiting.swap(m_waiting);
    }
    // Each tries again; those that still do not fit queue up anew.
    for (const auto &retry : waiting)
        retry();
}

SocketThreads::SocketThreads(int count, SocketBufferLimits limits)
    : m_count(count > 0 ? count : std::clamp(QThread::idealThreadCount(), 1, 4)), m_limits(limits),
      m_frameBudget(limits.largeFrameBudgetBytes)
{
}

SocketThreads::~SocketThreads()
{
    // The last jobs (each socket's deletion among them) run before the thread ends.
    for (const auto &lane : m_lanes) {
        lane->post([thread = lane->thread()] { thread->quit(); });
        lane->thread()->wait();
        delete lane->m_context;
    }
}

SocketThreads::Lane &SocketThreads::next()
{
    if (m_lanes.size() < size_t(m_count)) {
        auto lane = std::make_unique<Lane>();
        lane->m_thread = std::make_unique<QThread>();
        lane->m_thread->setObjectName(u"socket-io-"_s + QString::number(m_lanes.size() + 1));
        lane->m_context = new QObject;
        lane->m_context->moveToThread(lane->m_thread.get());
        lane->m_thread->start();
        m_lanes.push_back(std::move(lane));
        return *m_lanes.back();
    }
    Lane &lane = *m_lanes[m_next];
    m_next = (m_next + 1) % m_lanes.size();
    return lane;
}

} // namespace varnesk
