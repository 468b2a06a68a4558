#pragma once

#include <QtGlobal>

namespace varnesk::test {

// A port on 127.0.0.1 that was free a moment ago (0 when none could be found).
quint16 freeLoopbackPort();

// A TCP port on 127.0.0.1 that is taken but not listened on: binding it fails and every
// connection to it is refused, for as long as this object lives.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    // 0 when no port could be taken.
    quint16 port() const { return m_port; }

private:
    int m_fd;
    quint16 m_port = 0;
};

} // namespace varnesk::test
