#pragma once

#include <QObject>

namespace varnesk::async_detail {

// Lives in a waiting coroutine's frame, so the wake-up it gives cannot be lost with the object
// that was awaited. Released once; later releases do nothing.
class SignalLatch : public QObject
{
    Q_OBJECT

public:
    void release();

Q_SIGNALS:
    void released();

private:
    bool m_released = false;
};

} // namespace varnesk::async_detail
