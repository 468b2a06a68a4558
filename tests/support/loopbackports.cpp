/*
 * Finds loopback ports for tests, either free again on return or held by a bound socket.
 */
#include "support/loopbackports.h"

#include <QTcpServer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnesk::test {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the kernel choose; the probe closes on return, so another process may take the
    // port before the caller does.
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

RefusingPort::RefusingPort()
    : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
{
    // No SO_REUSEADDR and no listen(): others cannot bind the port, nor connect to it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    // Reached only when every call succeeded; otherwise the port stays 0.
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace varnesk::test
