#include "framework/http/socketthreads.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

void SocketThreads::Lane::post(std::function<void()> job)
{
    bool idle = false;
    {
        const std::lock_guard lock(m_mutex);
        idle = m_jobs.empty();
        m_jobs.push_back(std::move(job));
    }
    // A lane with jobs waiting already has its run posted.
    if (idle)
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
}

SocketThreads::SocketThreads(int count)
    : m_count(count > 0 ? count : std::clamp(QThread::idealThreadCount(), 1, 4))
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
