#pragma once

#include <QThread>

#include <memory>
#include <vector>

namespace varnesk {

// A few threads that carry the I/O of long-lived sockets (upgraded WebSockets), so that many of
// them write their frames side by side instead of one after another on the UI thread. Threads
// start on first use. Shared: the server holds it and so does every socket placed on it, so a
// thread ends only once the last of its sockets is gone; the destructor ends and joins them.
class SocketThreads
{
public:
    // count 0: min(4, cores).
    explicit SocketThreads(int count = 0);
    ~SocketThreads();
    SocketThreads(const SocketThreads &) = delete;
    SocketThreads &operator=(const SocketThreads &) = delete;

    // The next thread in turn; UI thread only.
    QThread *next();

private:
    int m_count;
    std::vector<std::unique_ptr<QThread>> m_threads;
    size_t m_next = 0;
};

} // namespace varnesk
