#include "framework/async/keyedlock.h"

namespace varnesk {

KeyedLock::KeyedLock() : m_state(std::make_shared<State>()) {}

bool KeyedLock::Awaiter::await_ready()
{
    // A key is present while someone holds it; a free key is taken at once.
    if (m_state->contains(m_key))
        return false;
    m_state->insert(m_key, std::make_shared<Entry>());
    return true;
}

void KeyedLock::Awaiter::await_suspend(std::coroutine_handle<> handle) { m_state->value(m_key)->waiters.add(handle); }

KeyedLock::Guard::Guard(std::shared_ptr<State> state, QString key) : m_state(std::move(state)), m_key(std::move(key)) {}

KeyedLock::Guard::Guard(Guard &&other) noexcept
    : m_state(std::exchange(other.m_state, nullptr)), m_key(std::move(other.m_key))
{
}

KeyedLock::Guard &KeyedLock::Guard::operator=(Guard &&other) noexcept
{
    if (this != &other) {
        unlock();
        m_state = std::exchange(other.m_state, nullptr);
        m_key = std::move(other.m_key);
    }
    return *this;
}

KeyedLock::Guard::~Guard() { unlock(); }

void KeyedLock::Guard::unlock()
{
    auto state = std::exchange(m_state, nullptr);
    if (!state)
        return;
    auto entry = state->value(m_key);
    if (!entry)
        return;
    if (entry->waiters.empty())
        state->remove(m_key);
    else
        entry->waiters.resumeFirst(); // the key stays held: it now belongs to that waiter
}

} // namespace varnesk
