#pragma once

#include "framework/async/waitqueue.h"

#include <QHash>
#include <QString>

#include <memory>

namespace varnesk {

// A first-in-first-out asynchronous lock per key (a room id). `auto guard = co_await
// lock.lock(key);` waits until every earlier holder and waiter of that key is done; the lock is
// handed straight to the next waiter, so nobody overtakes. The Guard releases it when it is
// destroyed (also while an exception unwinds) or on unlock(). Copies share one set of keys, and
// guards keep that set alive, so the owner of the lock may die while guards are out.
class KeyedLock
{
    struct Entry
    {
        async_detail::WaitQueue waiters;
    };
    using State = QHash<QString, std::shared_ptr<Entry>>;

public:
    class [[nodiscard]] Guard
    {
    public:
        Guard() = default;
        Guard(std::shared_ptr<State> state, QString key);
        Guard(Guard &&other) noexcept;
        Guard &operator=(Guard &&other) noexcept;
        ~Guard();
        void unlock();
        bool ownsLock() const { return m_state != nullptr; }

    private:
        std::shared_ptr<State> m_state;
        QString m_key;
    };

    class Awaiter
    {
    public:
        Awaiter(std::shared_ptr<State> state, QString key) : m_state(std::move(state)), m_key(std::move(key)) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        Guard await_resume() { return Guard(m_state, m_key); }

    private:
        std::shared_ptr<State> m_state;
        QString m_key;
    };

    KeyedLock();
    Awaiter lock(QString key) const { return Awaiter(m_state, std::move(key)); }
    bool isLocked(const QString &key) const { return m_state->contains(key); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace varnesk
