#include "framework/http/socketthreads.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

SocketThreads::SocketThreads(int count)
    : m_count(count > 0 ? count : std::clamp(QThread::idealThreadCount(), 1, 4))
{
}

SocketThreads::~SocketThreads()
{
    // Objects still posted for deletion there are deleted as each thread finishes.
    for (const auto &thread : m_threads) {
        thread->quit();
        thread->wait();
    }
}

QThread *SocketThreads::next()
{
    if (m_threads.size() < size_t(m_count)) {
        auto thread = std::make_unique<QThread>();
        thread->setObjectName(u"socket-io-"_s + QString::number(m_threads.size() + 1));
        thread->start();
        m_threads.push_back(std::move(thread));
        return m_threads.back().get();
    }
    QThread *thread = m_threads[m_next].get();
    m_next = (m_next + 1) % m_threads.size();
    return thread;
}

} // namespace varnesk
