#pragma once

#include "framework/async/serialqueue.h"
#include "framework/http/httprequest.h"
#include "framework/http/serverwebsocket.h"
#include "models/group/dto/roomeventdto.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace varnesk {

class ServerWebSocket;
struct GroupRoomContext;

// Each room's open sessions as any thread may read them: set on the UI thread at every change of
// the sessions, read whole by a broadcast. A commit broadcasts from the store's worker with it,
// so the event needs no turn through the UI thread before it leaves.
class RoomAudience
{
public:
    using Targets = QList<std::shared_ptr<ServerWebSocket::Target>>;
    // From any thread: the room's events in order, to each socket holding the room.
    void broadcast(const QString &roomId, const QList<RoomEventDto> &events) const;
    void set(QHash<QString, Targets> rooms);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const QHash<QString, Targets>> m_rooms = std::make_shared<const QHash<QString, Targets>>();
};

// The members' event sockets: each upgraded socket is owned here until it ends and its frames
// are handled one after another; a subscribe frame makes the socket its peer's one session for
// the rooms it may read, and each event of a room goes out on the sessions holding the room.
class GroupRoomSessions : public QObject, public std::enable_shared_from_this<GroupRoomSessions>
{
public:
    explicit GroupRoomSessions(std::shared_ptr<GroupRoomContext> context);
    ~GroupRoomSessions() override;

    // Closes every socket, so members reconnect to the service that follows.
    void dispose();
    // Takes the upgraded socket and returns at once; the socket runs on here.
    QCoro::Task<void> handleWebSocketUpgrade(HttpRequest &request);
    bool isLiveSubscriber(const QString &peerId, const QString &roomId) const;
    // Drops the room from the peer's session; an emptied session ends and its socket closes.
    QCoro::Task<void> dropRoomFromSession(QString peerId, QString roomId);
    void broadcast(const QString &roomId, const RoomEventDto &event) { broadcast(roomId, QList<RoomEventDto>{event}); }
    // The room's events in order, to each session holding the room.
    void broadcast(const QString &roomId, const QList<RoomEventDto> &events) { m_audience->broadcast(roomId, events); }
    // The same sessions, for a broadcast from another thread.
    std::shared_ptr<const RoomAudience> audience() const { return m_audience; }

private:
    struct SocketLink
    {
        QPointer<ServerWebSocket> socket;
        bool https = false;
        std::optional<QString> fingerprint;
        QString address;
        QString peerId;
        bool ended = false;
        // The socket is the socket of a session.
        bool inSession = false;
        // Frames of the socket being handled.
        int handling = 0;
        // Runs while the socket holds no session; child of the socket.
        QTimer *sessionless = nullptr;
        SerialQueue frames;
    };
    struct MemberSession
    {
        QString peerId;
        QPointer<ServerWebSocket> socket;
        QStringList roomIds;
    };

    QCoro::Task<void> handleFrame(std::shared_ptr<SocketLink> link, QString text);
    void socketEnded(const std::shared_ptr<SocketLink> &link);
    // The socket's link takes or leaves a session; one without a session runs against the limit.
    void setInSession(const QPointer<ServerWebSocket> &socket, bool inSession);
    // Closes the oldest sockets without a session of the address past its share.
    void limitSessionless(const QString &address);
    MemberSession *session(const QString &peerId);
    // After every change of the sessions, their sockets or their rooms.
    void sessionsChanged();

    std::shared_ptr<GroupRoomContext> m_context;
    QList<MemberSession> m_sessions;
    const std::shared_ptr<RoomAudience> m_audience = std::make_shared<RoomAudience>();
    std::list<std::shared_ptr<SocketLink>> m_links;
};

} // namespace varnesk
