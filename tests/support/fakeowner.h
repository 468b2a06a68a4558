#pragma once

#include "framework/http/httprequest.h"
#include "framework/http/simpleserver.h"
#include "framework/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace varnesk {
class ServerWebSocket;
}

namespace varnesk::test {

// A scripted room owner on 127.0.0.1: the room API's routes and its events channel over HTTP or
// HTTPS (test identity tlsIndex). Every request is recorded with the client certificate it came
// with; a route answers what the test set for it (404 until then), or runs the test's handler.
// Subscribe frames are recorded; the test pushes event frames and closes sockets at will.
class FakeOwner : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QString route; // the route template, e.g. "/rooms/{roomId}/messages"
        QByteArray path;
        QList<std::pair<QString, QString>> query;
        QByteArray body;
        std::optional<QString> clientFingerprint;
    };
    using Handler = std::function<QCoro::Task<void>(HttpRequest &request, const Request &recorded)>;

    // tlsIndex -1 serves plain HTTP; port 0 takes a free one.
    explicit FakeOwner(int tlsIndex, quint16 port = 0);
    ~FakeOwner() override;

    quint16 port() const { return m_port; }
    bool https() const { return m_tlsIndex >= 0; }
    QString fingerprint() const;

    // Routes are named by method and template below the root, e.g. ("POST", "/rooms/{roomId}/join").
    void answer(const QByteArray &method, const QString &route, int status, QByteArray body = {});
    void answerJson(const QByteArray &method, const QString &route, int status, const Json &body);
    void handle(const QByteArray &method, const QString &route, Handler handler);

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QByteArray &method, const QString &route) const;
    void clearRequests() { m_requests.clear(); }

    // The events channel.
    int socketCount() const;
    QList<Json> subscribeFrames() const { return m_frames; }
    QList<std::optional<QString>> socketFingerprints() const { return m_socketFingerprints; }
    void sendFrame(const QByteArray &text);
    void sendEvent(const Json &event) { sendFrame(serializeJson(event)); }
    void closeSockets();

    // Stops serving: the port refuses connections, open sockets are closed. start() serves again
    // on the same port.
    QCoro::Task<void> stop();
    void start();

Q_SIGNALS:
    void requestReceived();
    void subscribed();

private:
    QCoro::Task<void> dispatch(QString route, HttpRequest &request);
    QCoro::Task<void> takeSocket(HttpRequest &request);

    int m_tlsIndex;
    quint16 m_port = 0;
    std::unique_ptr<SimpleServer> m_server;
    QHash<QString, Handler> m_handlers;
    QList<Request> m_requests;
    QList<QPointer<ServerWebSocket>> m_sockets;
    QList<Json> m_frames;
    QList<std::optional<QString>> m_socketFingerprints;
};

// The route templates of the room API, below "/api/kelmarin/v1".
namespace ownerroute {
inline const QString capabilities = QStringLiteral("/capabilities");
inline const QString rooms = QStringLiteral("/rooms");
inline const QString defaultRoom = QStringLiteral("/default-room");
inline const QString join = QStringLiteral("/rooms/{roomId}/join");
inline const QString messages = QStringLiteral("/rooms/{roomId}/messages");
inline const QString prepare = QStringLiteral("/rooms/{roomId}/attachments/prepare");
inline const QString upload = QStringLiteral("/rooms/{roomId}/attachments/upload");
inline const QString download = QStringLiteral("/rooms/{roomId}/attachments/{attachmentId}");
inline const QString events = QStringLiteral("/rooms/{roomId}/events");
inline const QString leave = QStringLiteral("/rooms/{roomId}/leave");
inline const QString profile = QStringLiteral("/rooms/{roomId}/members/profile");
inline const QString members = QStringLiteral("/rooms/{roomId}/members");
} // namespace ownerroute

} // namespace varnesk::test
