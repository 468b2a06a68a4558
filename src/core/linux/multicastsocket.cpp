/*
 * Opens a UDP socket that has joined one IPv4 multicast group on one chosen interface and hands it
 * to Qt. The descriptor is made and configured with plain socket calls, then bound, joined to the
 * group and passed to a QUdpSocket as the last step. When a required step fails, SocketException
 * is thrown and the Descriptor guard closes what was opened.
 */
#include "core/discovery/multicastsocket.h"

#include "framework/errors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Qt's reuse hints set only SO_REUSEADDR on Linux; port reuse needs the descriptor made here.
class Descriptor
{
public:
    Descriptor() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    // Gives up ownership: the destructor then sees -1 and closes nothing.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Reads errno, so it must run before another call can overwrite it.
[[noreturn]] void fail(const QString &step)
{
    throw SocketException(step + u": "_s + QString::fromLocal8Bit(std::strerror(errno)));
}

template <typename T>
void setOption(int fd, int level, int name, const T &value, const QString &step)
{
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0)
        fail(step);
}

} // namespace

std::unique_ptr<QUdpSocket> openMulticastSocket(const NetworkInterfaceInfo &interface,
                                                const QHostAddress &group, quint16 port)
{
    bool isIpv4 = false;
    const quint32 groupAddress = group.toIPv4Address(&isIpv4);
    if (!isIpv4 || !group.isMulticast())
        throw SocketException(u"Not an IPv4 multicast group: "_s + group.toString());

    Descriptor fd;
    if (fd.get() < 0)
        fail(u"socket"_s);
    const int one = 1;
    // Must precede the bind, where the kernel checks whether the port may be shared.
    setOption(fd.get(), SOL_SOCKET, SO_REUSEADDR, one, u"address reuse"_s);
    // Port reuse is a wish: a kernel without it still gets a working socket.
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    setOption(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, one, u"multicast time-to-live"_s);

    // Without this the routing table, not the caller, would pick the sending interface.
    ip_mreqn outgoing{};
    outgoing.imr_ifindex = interface.index;
    setOption(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, outgoing, u"multicast interface"_s);

    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0)
        fail(u"bind to port "_s + QString::number(port));

    ip_mreqn membership{};
    // toIPv4Address() gives host byte order; the kernel wants network order.
    membership.imr_multiaddr.s_addr = htonl(groupAddress);
    membership.imr_ifindex = interface.index;
    setOption(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, membership, u"join "_s + group.toString());

    auto socket = std::make_unique<QUdpSocket>();
    // BoundState tells Qt that the bind is done. The guard keeps the descriptor until this
    // succeeds; releasing it earlier would leak it on failure.
    if (!socket->setSocketDescriptor(fd.get(), QAbstractSocket::BoundState))
        throw SocketException(u"socket hand-over: "_s + socket->errorString());
    fd.release();
    return socket;
}

} // namespace varnesk
