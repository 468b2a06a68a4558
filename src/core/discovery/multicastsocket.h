#pragma once

#include "core/network/networkinterfaces.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <memory>

namespace varnesk {

// A UDP socket for one interface: bound to 0.0.0.0:port with address reuse (and port reuse where
// the platform has it), multicast time-to-live 1, joined to group on that interface. Copies it
// sends leave by that interface too: left to routing, every copy of a machine with several
// networks would leave by the same one. Throws SocketException naming the failed step.
std::unique_ptr<QUdpSocket> openMulticastSocket(const NetworkInterfaceInfo &interface,
                                                const QHostAddress &group, quint16 port);

} // namespace varnesk
