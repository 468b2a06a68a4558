#pragma once

#include "core/discovery/registrationlimiter.h"
#include "core/network/networkinterfaces.h"
#include "core/protocol/messages.h"
#include "models/device.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QUdpSocket;
class QNetworkDatagram;

namespace varnesk {

// Everything a listener and its bursts need, copied in at construction: a settings change makes
// a new service rather than changing this one under a running burst.
struct MulticastDiscoveryOptions
{
    QString alias;
    DeviceInfoResult deviceInfo;
    bool https = true;
    QString multicastGroup = QStringLiteral("224.0.0.167");
    std::optional<QStringList> networkBlacklist;
    std::optional<QStringList> networkWhitelist;
    // Where peers should reach our LAN server. It is announced, not listened on: every device
    // must meet on one multicast port whatever its server port is.
    qint64 port = 53317;
    // Our own announcements come back to us through the group; this is how they are told apart.
    QString fingerprint;

    // Several datagrams per burst, because UDP may lose any one of them.
    std::array<std::chrono::milliseconds, 3> burstWaits{std::chrono::milliseconds(100),
                                                        std::chrono::milliseconds(500),
                                                        std::chrono::milliseconds(2000)};
    // A pause before binding again after a restart, so the closed sockets are gone first.
    std::chrono::milliseconds rebindDelay{500};
    RegistrationLimits registrationLimits;
    RegistrationLimiter::Clock clock = &std::chrono::steady_clock::now;
};

inline constexpr quint16 multicastPort = 53317;

// Announces this device over UDP multicast and turns the announcements of others into
// deviceFound. Answers go back over HTTP (the register callback), never over UDP: a datagram
// answer would reach every device on the group, not only the one that asked. Any device on the
// network can send announcements, so how many get an answer is limited (RegistrationLimiter).
// There is one listening socket per allowed interface, because a join covers one interface; a
// datagram heard on two of them is therefore handled twice, which the peer table absorbs.
class MulticastDiscoveryService : public QObject
{
    Q_OBJECT

public:
    // Sends our registration to the announcer; true when the announcer answered. A failure is
    // logged where it happens; here it only lets the next announcement be answered at once.
    using RegisterAnswer = std::function<QCoro::Task<bool>(RegisterDto registration, Device announcer)>;

    MulticastDiscoveryService(MulticastDiscoveryOptions options, NetworkInterfaceLister interfaces,
                              RegisterAnswer answer, QObject *parent = nullptr);
    ~MulticastDiscoveryService() override;

    const MulticastDiscoveryOptions &options() const { return m_options; }

    // Listening is started once per service. A second call only logs and returns false, so a
    // careless caller cannot bind a second set of sockets to the same port.
    bool startListener();
    // Closes the sockets and binds afresh after the rebind delay, picking up interfaces that
    // came or went meanwhile. Does nothing once stopped.
    void restartListener();
    // Ends listening for good and emits listenerClosed, so the owner can log the end.
    void stopListener();
    bool isListening() const { return m_listening && !m_stopped; }
    int boundSocketCount() const { return int(m_sockets.size()); }

    // One burst. It works on copies, so it may outlive the service and overlap another burst;
    // it completes once its sockets are closed.
    QCoro::Task<void> sendAnnouncement();

    // Where every datagram of a listening socket goes; public so it can be driven without one.
    void handleDatagram(const QByteArray &data, const QHostAddress &sender);

    MulticastDto announcement() const;
    RegisterDto registration() const;

Q_SIGNALS:
    void deviceFound(const Device &device);
    // Listening could not start (the interfaces could not be listed) and has ended. It is not
    // retried here: the owner keeps the error, and its next configuration tries again.
    void listenerFailed(const QString &error);
    void listenerClosed();

private:
    void startCycle();
    QCoro::Task<void> listenCycle(quint64 cycle);
    void readPending(QUdpSocket *socket);
    void closeSockets();
    void answer(const Device &announcer);
    QCoro::Task<void> runAnswer(QString key, RegisterDto registration, Device announcer);

    MulticastDiscoveryOptions m_options;
    NetworkInterfaceLister m_interfaces;
    RegisterAnswer m_answer;
    bool m_listening = false;
    bool m_stopped = false;
    bool m_cycleRunning = false;
    // Bumped by every restart and stop: a cycle still listing interfaces sees it changed and
    // binds nothing, so a late cycle cannot reopen sockets that were just closed.
    quint64 m_cycle = 0;
    std::vector<std::unique_ptr<QUdpSocket>> m_sockets;
    RegistrationLimiter m_registrations;
};

// One socket per interface on that port. An interface that cannot be bound is logged and left
// out, so one odd adapter does not cost discovery on the others.
std::vector<std::unique_ptr<QUdpSocket>> bindMulticastSockets(const QList<NetworkInterfaceInfo> &interfaces,
                                                              const QString &group, quint16 port);

} // namespace varnesk
