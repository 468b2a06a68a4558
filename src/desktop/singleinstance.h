#pragma once

#include <QHostAddress>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

class QTcpServer;

namespace varnesk {

// Keeps a second start of the application from running beside the first. The first process
// listens on a loopback port; a later one connects, sends one byte and leaves. Every accepted
// connection runs the activation action once, at once; the byte itself is never read. The
// listener lives as long as this object (in the application: until the process ends).
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 53318;

    enum class Outcome {
        Held,                  // this process listens from now on
        OtherInstanceNotified, // a running instance was told: this process must end with code 0
        Unguarded,             // the port is taken but nobody answered: go on without the guard
    };

    explicit SingleInstance(std::function<void()> activation,
                            QHostAddress host = QHostAddress(QHostAddress::LocalHost),
                            quint16 port = defaultPort, QObject *parent = nullptr);
    ~SingleInstance() override;

    QCoro::Task<Outcome> acquire();

    // The bound port while the guard is held (the given one unless that was 0), else 0.
    quint16 serverPort() const;

    // Connects, sends 0x01, flushes and closes; true when all of it succeeded.
    static QCoro::Task<bool> notifyExisting(QHostAddress host, quint16 port);

private:
    void serve();

    std::function<void()> m_activation;
    QHostAddress m_host;
    quint16 m_port;
    QTcpServer *m_server = nullptr;
};

} // namespace varnesk
