#pragma once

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

// What one discovery configuration announces and listens with; fixed for the service's life.
struct MulticastDiscoveryOptions
{
    QString alias;
    DeviceInfoResult deviceInfo;
    bool https = true;
    QString multicastGroup = QStringLiteral("224.0.0.167");
    std::optional<QStringList> networkBlacklist;
    std::optional<QStringList> networkWhitelist;
    // The port of the running LAN server, announced; the multicast port never changes.
    qint64 port = 53317;
    // This device's certificate hash: announcements carrying it are our own.
    QString fingerprint;

    std::array<std::chrono::milliseconds, 3> burstWaits{std::chrono::milliseconds(100),
                                                        std::chrono::milliseconds(500),
                                                        std::chrono::milliseconds(2000)};
    std::chrono::milliseconds rebindDelay{500};
};

inline constexpr quint16 multicastPort = 53317;

// The UDP side of discovery. It announces this device to the group in bursts of three datagrams
// and, while listening, turns every valid announcement of another device into deviceFound; an
// announcement that asks for an answer is answered over HTTP through the register callback
// (never over UDP). Each allowed interface gets its own listening socket, so a datagram that
// reaches several interfaces is handled once per socket.
class MulticastDiscoveryService : public QObject
{
    Q_OBJECT

public:
    // Sends our registration to the announcer; failures end inside it.
    using RegisterAnswer = std::function<QCoro::Task<void>(RegisterDto registration, Device announcer)>;

    MulticastDiscoveryService(MulticastDiscoveryOptions options, NetworkInterfaceLister interfaces,
                              RegisterAnswer answer, QObject *parent = nullptr);
    ~MulticastDiscoveryService() override;

    const MulticastDiscoveryOptions &options() const { return m_options; }

    // Starts the listening cycles; called once per instance. A second call logs and returns
    // false, like a stream that ends without items.
    bool startListener();
    // Ends the current cycle (its sockets close); the listener binds again after the rebind
    // delay unless it was stopped.
    void restartListener();
    // Ends listening for good; listenerClosed follows.
    void stopListener();
    bool isListening() const { return m_listening && !m_stopped; }
    // The current cycle's sockets, one per bound interface.
    int boundSocketCount() const { return int(m_sockets.size()); }

    // One burst; completes when its sockets are closed. Bursts may overlap.
    QCoro::Task<void> sendAnnouncement();

    // The entry of every datagram a listening socket takes.
    void handleDatagram(const QByteArray &data, const QHostAddress &sender);

    MulticastDto announcement() const;
    RegisterDto registration() const;

Q_SIGNALS:
    void deviceFound(const Device &device);
    // The listening loop failed (the interfaces could not be listed); listening has ended.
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
    // A cycle runs from its start until restart or stop; the counter retires late work.
    bool m_cycleRunning = false;
    quint64 m_cycle = 0;
    std::vector<std::unique_ptr<QUdpSocket>> m_sockets;
    // Announcers with a registration in flight, by "address:port": a flood of announcements
    // from one peer costs one connection at a time.
    QSet<QString> m_answering;
};

// The interfaces' sockets for one port; an interface that fails is logged and left out.
std::vector<std::unique_ptr<QUdpSocket>> bindMulticastSockets(const QList<NetworkInterfaceInfo> &interfaces,
                                                              const QString &group, quint16 port);

} // namespace varnesk
