#pragma once

#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace varnesk {

// A few threads that carry the I/O of long-lived sockets (upgraded WebSockets), so that many of
// them write their frames side by side instead of one after another on the UI thread. Threads
// start on first use. Shared: the server holds it and so does every socket placed on it, so a
// thread ends only once the last of its sockets is gone; the destructor runs what was posted,
// then ends and joins the threads.
class SocketThreads
{
public:
    // One socket thread and the jobs posted to it.
    class Lane
    {
    public:
        QThread *thread() const { return m_thread.get(); }
        // From any thread: runs job on this lane's thread after every job posted before it. A
        // wake of the thread costs a system call, so jobs posted before it wakes share one.
        void post(std::function<void()> job);

    private:
        friend class SocketThreads;
        void runPosted();

        std::unique_ptr<QThread> m_thread;
        // Lives on the thread; the posted jobs run in its context.
        QObject *m_context = nullptr;
        std::mutex m_mutex;
        std::vector<std::function<void()>> m_jobs;
    };

    // count 0: min(4, cores).
    explicit SocketThreads(int count = 0);
    ~SocketThreads();
    SocketThreads(const SocketThreads &) = delete;
    SocketThreads &operator=(const SocketThreads &) = delete;

    // The next lane in turn; UI thread only.
    Lane &next();

private:
    int m_count;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    size_t m_next = 0;
};

} // namespace varnesk
