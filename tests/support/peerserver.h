#pragma once

#include "framework/http/simpleserver.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>

#include <memory>

namespace varnesk::test {

// The info answer of a desktop peer "Device N" holding the test identity N.
QByteArray peerInfoBody(int identityIndex);

// A stand-in for a peer's LAN server: both info paths answer what the test set (404 until
// then), both register paths read the body and answer 204, and every request is counted.
class PeerServer
{
public:
    // tlsIndex picks the test identity (testTlsPair) for HTTPS; -1 serves plain HTTP.
    explicit PeerServer(int tlsIndex, QHostAddress address = QHostAddress::LocalHost, quint16 port = 0);

    quint16 port() const { return m_server->port(); }
    void setInfo(const QByteArray &path, int status, QByteArray body);
    // Both info paths answer 200 with body.
    void setInfoBoth(QByteArray body);

    int hits(const QByteArray &path) const { return m_state->hits.value(path); }
    QList<QByteArray> registrations() const { return m_state->registrations; }

private:
    struct State
    {
        QMap<QByteArray, std::pair<int, QByteArray>> info;
        QMap<QByteArray, int> hits;
        QList<QByteArray> registrations;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<SimpleServer> m_server;
};

} // namespace varnesk::test
