/*
 * Listens for multicast announcements, reports each foreign device and has announcers answered
 * through a callback. A listening cycle lists the interfaces, binds one socket for each that works
 * and feeds their datagrams through readPending to handleDatagram. Restart and stop raise m_cycle,
 * which makes any cycle or rebind timer begun earlier give up. Bursts use sockets and copies of
 * their own and share nothing with the listener. Slots may delete the service, and coroutines may
 * resume after it is gone, so a QPointer is checked before members are touched again.
 */
#include "core/discovery/multicastdiscoveryservice.h"

#include "core/discovery/multicastsocket.h"
#include "core/protocol/apiroute.h"
#include "framework/async/detached.h"
#include "framework/async/timeout.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "framework/text.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger &log()
{
    static const Logger logger("MulticastDiscovery");
    return logger;
}

QHostAddress parseGroup(const QString &group)
{
    const QHostAddress address(group);
    // QHostAddress turns text it cannot parse into a null address without raising an error, so
    // this check is what reports a bad group.
    if (address.isNull())
        throw FormatException(u"Invalid multicast group: "_s + group);
    return address;
}

// Closing may happen inside a socket's own signal, so the object goes later.
void discard(std::unique_ptr<QUdpSocket> socket)
{
    // Handlers are cut off first, so nothing the close emits gets back to the service.
    socket->disconnect();
    socket->close();
    // Without release() the unique_ptr would delete the socket on return, possibly still inside
    // its signal.
    socket.release()->deleteLater();
}

} // namespace

std::vector<std::unique_ptr<QUdpSocket>> bindMulticastSockets(const QList<NetworkInterfaceInfo> &interfaces,
                                                              const QString &group, quint16 port)
{
    // May end up shorter than the interface list, or empty, so a position here does not identify
    // an interface.
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    for (const NetworkInterfaceInfo &interface : interfaces) {
        try {
            sockets.push_back(openMulticastSocket(interface, parseGroup(group), port));
        } catch (const std::exception &error) {
            log().warning(u"Could not bind UDP multicast on "_s + interface.addressList(), error);
        }
    }
    return sockets;
}

MulticastDiscoveryService::MulticastDiscoveryService(MulticastDiscoveryOptions options,
                                                     NetworkInterfaceLister interfaces,
                                                     RegisterAnswer answer, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_interfaces(std::move(interfaces)),
      m_answer(std::move(answer)), m_registrations(m_options.registrationLimits, m_options.clock)
{
}

MulticastDiscoveryService::~MulticastDiscoveryService()
{
    ++m_cycle;
    // The sockets are destroyed with the members after this body; their signals must not reach a
    // half-destroyed service by then.
    for (auto &socket : m_sockets)
        socket->disconnect();
}

MulticastDto MulticastDiscoveryService::announcement() const
{
    MulticastDto dto;
    dto.alias = m_options.alias;
    dto.version = protocolVersion.toString();
    dto.deviceModel = m_options.deviceInfo.deviceModel;
    dto.deviceType = m_options.deviceInfo.deviceType;
    dto.fingerprint = m_options.fingerprint;
    dto.port = m_options.port;
    dto.protocol = m_options.https ? ProtocolType::https : ProtocolType::http;
    dto.download = false;
    // Both flags are set, and handleDatagram likewise accepts either one as a request for an
    // answer.
    dto.announcement = true;
    dto.announce = true;
    return dto;
}

RegisterDto MulticastDiscoveryService::registration() const
{
    // Taken from the announcement, so peers get the same identity, port and protocol by both ways.
    const MulticastDto dto = announcement();
    RegisterDto registration;
    registration.alias = dto.alias;
    registration.version = dto.version;
    registration.deviceModel = dto.deviceModel;
    registration.deviceType = dto.deviceType;
    registration.fingerprint = dto.fingerprint;
    registration.port = dto.port;
    registration.protocol = dto.protocol;
    registration.download = false;
    return registration;
}

bool MulticastDiscoveryService::startListener()
{
    // m_listening is not reset by a stop, so a stopped service cannot be started again.
    if (m_listening) {
        log().info(u"Multicast listener already running"_s);
        return false;
    }
    m_listening = true;
    startCycle();
    return true;
}

void MulticastDiscoveryService::startCycle()
{
    // Set before the call: the coroutine starts running at once and may already fail and clear the
    // flag before it returns.
    m_cycleRunning = true;
    detached(listenCycle(++m_cycle), log(), u"Multicast listener"_s);
}

QCoro::Task<void> MulticastDiscoveryService::listenCycle(quint64 cycle)
{
    QPointer self(this);
    // The copy lives in the coroutine's frame, so the callable outlasts the service while its
    // listing is suspended.
    NetworkInterfaceLister lister = m_interfaces;
    QList<NetworkInterfaceInfo> interfaces;
    std::exception_ptr failure;
    try {
        auto listing = lister(m_options.networkBlacklist, m_options.networkWhitelist);
        interfaces = co_await std::move(listing);
    } catch (...) {
        // Only kept for now: the failure of an outdated cycle is dropped by the check below.
        failure = std::current_exception();
    }
    // self comes first, because the other two read members of an object that may be gone.
    if (!self || cycle != m_cycle || m_stopped)
        co_return;
    if (failure) {
        // Marked as stopped before the signals, so a slot that calls restartListener() or
        // stopListener() changes nothing and listenerClosed comes once.
        m_stopped = true;
        m_cycleRunning = false;
        Q_EMIT listenerFailed(errorText(failure));
        if (self)
            Q_EMIT listenerClosed();
        co_return;
    }
    // An empty result still counts as a running cycle, so a later restart can pick up interfaces
    // that appear.
    m_sockets = bindMulticastSockets(interfaces, m_options.multicastGroup, multicastPort);
    for (const auto &socket : m_sockets) {
        QUdpSocket *raw = socket.get();
        connect(raw, &QUdpSocket::readyRead, this, [this, raw] { readPending(raw); });
        log().info(u"Bound UDP multicast ("_s + raw->localAddress().toString() + u':'
                   + QString::number(raw->localPort()) + u')');
    }
}

void MulticastDiscoveryService::closeSockets()
{
    for (auto &socket : m_sockets)
        discard(std::move(socket));
    m_sockets.clear();
}

void MulticastDiscoveryService::restartListener()
{
    // Also true during the rebind pause, so several restarts in a row lead to a single rebind.
    if (!m_cycleRunning)
        return;
    m_cycleRunning = false;
    ++m_cycle;
    closeSockets();
    if (m_stopped)
        return;
    // If the restart raised the number to 2, the timer holds 2; a stop during the pause makes it
    // 3, and the timer then does nothing.
    const quint64 cycle = m_cycle;
    QTimer::singleShot(m_options.rebindDelay, this, [this, cycle] {
        if (cycle == m_cycle && !m_stopped)
            startCycle();
    });
}

void MulticastDiscoveryService::stopListener()
{
    // After a failed listing m_stopped is already set, so listenerClosed is not emitted a second
    // time.
    if (!m_listening || m_stopped)
        return;
    m_stopped = true;
    m_cycleRunning = false;
    ++m_cycle;
    closeSockets();
    Q_EMIT listenerClosed();
}

void MulticastDiscoveryService::readPending(QUdpSocket *socket)
{
    QPointer guard(socket);
    // Reads until the queue is empty, because Qt does not signal readyRead again for datagrams
    // left unread. The guard covers a socket destroyed while its datagram was handled.
    while (guard && guard->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = guard->receiveDatagram();
        if (!datagram.isValid())
            break;
        QPointer self(this);
        handleDatagram(datagram.data(), datagram.senderAddress());
        if (!self)
            return;
    }
}

void MulticastDiscoveryService::handleDatagram(const QByteArray &data, const QHostAddress &sender)
{
    MulticastDto dto;
    try {
        requireUtf8(data, u"Multicast message");
        dto = MulticastDto::deserialize(data);
    } catch (const std::exception &error) {
        log().warning(u"Malformed multicast message"_s, error);
        return;
    }
    if (dto.fingerprint == m_options.fingerprint)
        return;
    // A socket of ours is IPv4 only; a mapped form would never compare equal to a dotted one.
    bool isIpv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIpv4);
    const QString ip = isIpv4 ? QHostAddress(ipv4).toString() : sender.toString();
    const Device device = dto.toDevice(ip, m_options.port, m_options.https);
    QPointer self(this);
    // Every foreign message is reported, but only one that carries an announce flag is answered.
    Q_EMIT deviceFound(device);
    if (!self)
        return;
    if (dto.announcement.value_or(false) || dto.announce.value_or(false))
        answer(device);
}

void MulticastDiscoveryService::answer(const Device &announcer)
{
    const QString key = announcer.ip.value_or(QString()) + u':' + QString::number(announcer.port);
    if (!m_registrations.tryStart(key)) {
        log().fine(u"Register to "_s + logSafe(announcer.alias) + u" left out: answered lately or too many under way"_s);
        return;
    }
    detached(runAnswer(key, registration(), announcer), log(), u"Register answer"_s);
}

QCoro::Task<void> MulticastDiscoveryService::runAnswer(QString key, RegisterDto registration, Device announcer)
{
    QPointer self(this);
    RegisterAnswer send = m_answer;
    std::exception_ptr failure;
    bool answered = false;
    try {
        answered = co_await send(std::move(registration), std::move(announcer));
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the rethrow, so a failed answer also releases its key, with answered still
    // false.
    if (self)
        m_registrations.finish(key, answered);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> MulticastDiscoveryService::sendAnnouncement()
{
    QPointer self(this);
    const MulticastDiscoveryOptions options = m_options;
    const NetworkInterfaceLister lister = m_interfaces;
    // Serialized before the first suspension, while the service surely exists; after it only local
    // copies are used.
    const QByteArray datagram = serializeJson(announcement().toJson());
    QList<NetworkInterfaceInfo> interfaces;
    try {
        auto listing = lister(options.networkBlacklist, options.networkWhitelist);
        interfaces = co_await std::move(listing);
    } catch (const std::exception &error) {
        // The list stays empty, so the burst sends nothing but still completes normally, and a
        // scan waiting for it goes on.
        log().warning(u"Could not send multicast announcement"_s, error);
    }
    // Sending sockets of their own, on ephemeral ports, closed when the burst ends.
    std::vector<std::unique_ptr<QUdpSocket>> sockets = bindMulticastSockets(interfaces, options.multicastGroup, 0);
    // The waits add up: with the defaults the datagrams leave about 100, 600 and 2600 ms after the
    // sockets are bound.
    for (const std::chrono::milliseconds wait : options.burstWaits) {
        // A burst runs to its end even when its service is dropped meanwhile: it holds copies.
        co_await sleepPrecisely(wait);
        log().info(u"Announcing via UDP multicast"_s);
        for (const auto &socket : sockets) {
            try {
                const QHostAddress group = parseGroup(options.multicastGroup);
                // A negative count means the send failed. It is handled per socket and round, so
                // the other sockets and later rounds still send.
                if (socket->writeDatagram(datagram, group, multicastPort) < 0)
                    throw SocketException(socket->errorString());
            } catch (const std::exception &error) {
                log().warning(u"Could not send multicast announcement"_s, error);
            }
        }
    }
    for (auto &socket : sockets)
        discard(std::move(socket));
}

} // namespace varnesk
