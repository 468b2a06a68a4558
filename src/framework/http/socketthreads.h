#pragma once

#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace varnesk {

// What the upgraded sockets of one server may hold in memory.
struct SocketBufferLimits
{
    // Bytes that may wait to be written on one socket; a peer that lets more pile up is cut
    // off (it catches up on another connection) instead of growing the process.
    qint64 writeQueueBytes = 4 * 1024 * 1024;
    // Every socket reads frames up to this size in its own buffer.
    qint64 smallFrameBytes = 64 * 1024;
    // Larger frames, and messages of many frames that grow larger, are read only while they fit
    // in this budget, shared by all sockets; the others wait, and TCP holds their senders back.
    // One larger than the whole budget still passes, alone.
    qint64 largeFrameBudgetBytes = 20 * 1024 * 1024;
};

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
        // wake of the thread costs a system call, so jobs posted before a run ends share one.
        void post(std::function<void()> job);
        // As post(), but the wake, when one is due, is left to the caller: true when the caller
        // must call wake() once, from any thread, for the job to run. A thread already awake
        // can wake others and spare the poster their system calls.
        bool enqueue(std::function<void()> job);
        void wake();

    private:
        friend class SocketThreads;
        void runPosted();

        std::unique_ptr<QThread> m_thread;
        // Lives on the thread; the posted jobs run in its context.
        QObject *m_context = nullptr;
        std::mutex m_mutex;
        std::vector<std::function<void()>> m_jobs;
        // A run is posted or going on; it takes the jobs posted until it ends.
        bool m_scheduled = false;
    };

    // The bytes of large frames being read, shared by every socket of the threads.
    class FrameBudget
    {
    public:
        explicit FrameBudget(qint64 total) : m_total(total), m_free(total) {}
        // From any thread: takes bytes, or keeps retry to be called (on any thread) once some
        // come back.
        bool take(qint64 bytes, std::function<void()> retry);
        void give(qint64 bytes);

    private:
        std::mutex m_mutex;
        const qint64 m_total;
        qint64 m_free;
        std::vector<std::function<void()>> m_waiting;
    };

    // count 0: min(4, cores).
    explicit SocketThreads(int count = 0, SocketBufferLimits limits = {});
    ~SocketThreads();
    SocketThreads(const SocketThreads &) = delete;
    SocketThreads &operator=(const SocketThreads &) = delete;

    // The next lane in turn; UI thread only.
    Lane &next();
    const SocketBufferLimits &limits() const { return m_limits; }
    FrameBudget &frameBudget() { return m_frameBudget; }

private:
    int m_count;
    SocketBufferLimits m_limits;
    FrameBudget m_frameBudget;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    size_t m_next = 0;
};

} // namespace varnesk
