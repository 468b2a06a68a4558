/*
 * Opens a UDP socket for one IPv4 multicast group on one network interface. The bind comes before
 * the join because Qt joins a group only on a bound socket. A refused step throws, and the owning
 * pointer then destroys the half-prepared socket.
 */
#include "core/discovery/multicastsocket.h"

#include "framework/errors.h"

#include <QNetworkInterface>

using namespace Qt::StringLiterals;

namespace varnesk {

// Windows has no port reuse; Qt's share hint gives the address reuse it has.
std::unique_ptr<QUdpSocket> openMulticastSocket(const NetworkInterfaceInfo &interface,
                                                const QHostAddress &group, quint16 port)
{
    if (group.protocol() != QAbstractSocket::IPv4Protocol || !group.isMulticast())
        throw SocketException(u"Not an IPv4 multicast group: "_s + group.toString());
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress::AnyIPv4, port,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        throw SocketException(u"bind to port "_s + QString::number(port) + u": "_s + socket->errorString());
    // A TTL of 1 keeps the datagrams on the local network, since routers do not forward them.
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    const QNetworkInterface platformInterface = QNetworkInterface::interfaceFromIndex(interface.index);
    // This picks the interface for sending; the join below picks it for receiving.
    socket->setMulticastInterface(platformInterface);
    if (!socket->joinMulticastGroup(group, platformInterface))
        throw SocketException(u"join "_s + group.toString() + u": "_s + socket->errorString());
    return socket;
}

} // namespace varnesk
