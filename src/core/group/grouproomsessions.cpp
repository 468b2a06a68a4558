/*
 * Keeps the members' event sockets and decides which of them receive a room's events. An upgraded
 * socket becomes a link whose frames pass through its own queue into handleFrame, which checks the
 * peer's membership room by room and binds the socket to that peer's session. A change of the
 * sessions is followed by sessionsChanged, which publishes a fresh room-to-targets map that
 * broadcasts read from other threads. Links and sessions are separate lists: a link lasts as long
 * as its socket, while a session can move to a newer socket. Sockets without a session are bounded
 * by a timer and by a share per address.
 */
#include "core/group/grouproomsessions.h"

#include "core/group/grouproomcontext.h"
#include "db/appdatabase.h"
#include "framework/async/detached.h"
#include "framework/http/serverwebsocket.h"

#include <QScopeGuard>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace varnesk {

using namespace group_room_detail;

namespace {

// Closes the socket and waits until it is gone; a peer that does not answer the close within
// limit is cut off, so no caller (a removal holds the room lock) waits on it for good.
QCoro::Task<void> closeAndWait(QPointer<ServerWebSocket> socket, std::chrono::milliseconds limit)
{
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
        co_return;
    // Whichever comes first ends the wait: the disconnect, the destruction of the socket or the
    // timer. The local context object ends these connections together with the coroutine.
    Completer<void> done;
    QObject context;
    QObject::connect(socket, &ServerWebSocket::disconnected, &context, [done]() mutable { done.complete(); });
    QObject::connect(socket, &QObject::destroyed, &context, [done]() mutable { done.complete(); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &context, [done]() mutable { done.complete(); });
    timer.start(limit);
    // The handlers are connected before this call because a close may end the socket at once, and
    // the signal would otherwise be missed.
    socket->close();
    const SharedFuture<void> closed = done.future();
    co_await closed;
    // The socket may have been deleted during the wait, so the guarded pointer is tested again.
    // One still not unconnected here has outlasted the limit.
    if (socket && socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
}

// For the log: rooms a and b give "[a, b]", an empty list gives "[]".
QString joinedRooms(const QStringList &rooms)
{
    return u'[' + rooms.join(u", "_s) + u']';
}

} // namespace

GroupRoomSessions::GroupRoomSessions(std::shared_ptr<GroupRoomContext> context) : m_context(std::move(context)) {}

GroupRoomSessions::~GroupRoomSessions()
{
    // The audience is shared and may outlive this object; emptied first, it gives later broadcasts
    // no targets.
    m_audience->set({});
    const auto links = m_links;
    for (const auto &link : links) {
        if (!link->socket)
            continue;
        // Aborting can emit disconnected, whose handler changes m_links and m_sessions; it must
        // not run on an object being destroyed. With that handler gone, the deletion it would have
        // scheduled is done here.
        QObject::disconnect(link->socket, nullptr, this, nullptr);
        link->socket->abort();
        link->socket->deleteLater();
        link->socket = nullptr;
    }
}

void GroupRoomSessions::dispose()
{
    // Members reconnect when their socket closes; left open they would wait on a dead service.
    // A close may end a link at once, which leaves the list: walk a copy.
    const auto links = m_links;
    for (const auto &link : links) {
        if (link->socket && link->socket->state() == QAbstractSocket::ConnectedState)
            link->socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

// Gives a pointer into m_sessions, or null when the peer has no session. Adding or removing a
// session can invalidate it, so look it up again after a co_await rather than keeping it across
// one.
GroupRoomSessions::MemberSession *GroupRoomSessions::session(const QString &peerId)
{
    for (MemberSession &s : m_sessions) {
        if (s.peerId == peerId)
            return &s;
    }
    return nullptr;
}

// A peer has at most one session, so the first match decides. A socket that is already closing
// does not count as live, even while its session is still listed.
bool GroupRoomSessions::isLiveSubscriber(const QString &peerId, const QString &roomId) const
{
    for (const MemberSession &s : m_sessions) {
        if (s.peerId == peerId)
            return s.socket && s.socket->state() == QAbstractSocket::ConnectedState && s.roomIds.contains(roomId);
    }
    return false;
}

QCoro::Task<void> GroupRoomSessions::handleWebSocketUpgrade(HttpRequest &request)
{
    auto self = shared_from_this();
    std::unique_ptr<ServerWebSocket> socket = request.takeWebSocket();
    if (!socket) {
        auto answer = respond(request, GroupRoomReply::message(400, u"Not a WebSocket upgrade request"_s));
        co_await std::move(answer);
        co_return;
    }
    auto link = std::make_shared<SocketLink>();
    // Ownership leaves the unique_ptr here: from now on the disconnected handler or the destructor
    // schedules the deletion, and the link's pointer clears itself if the socket goes.
    link->socket = socket.release();
    link->https = request.isHttps();
    link->fingerprint = request.clientFingerprint();
    link->address = request.ip();
    m_links.push_back(link);
    // The handler lives as long as the socket, so a strong pointer in it would keep the service
    // alive through its own sockets. Only a queued job holds the service strongly, until its frame
    // is handled.
    std::weak_ptr<GroupRoomSessions> weak = self;
    // Each socket's frames are applied in turn, so an older subscribe cannot finish last.
    const auto enqueue = [weak, link](QString text) {
        auto service = weak.lock();
        if (!service)
            return;
        auto job = [service, link, text]() { return service->handleFrame(link, text); };
        detached(link->frames.run(std::move(job)), roomLog(), u"WebSocket frame"_s);
    };
    QObject::connect(link->socket, &ServerWebSocket::textMessageReceived, this, enqueue);
    // Binary frames are not part of the protocol: the placeholder text is not JSON, so it takes
    // its turn in the queue and ends in handleFrame's parse warning.
    QObject::connect(link->socket, &ServerWebSocket::binaryMessageReceived, this,
                     [enqueue](const QByteArray &) { enqueue(u"<binary frame>"_s); });
    // A member's frames dropped on the way, or its socket cut for not taking them.
    QObject::connect(link->socket, &ServerWebSocket::framesLost, this, [link](const QString &error) {
        roomLog().warning(u"Broadcast to "_s + link->peerId + u" failed"_s, error);
    });
    QObject::connect(link->socket, &ServerWebSocket::error, this, [this, link](QAbstractSocket::SocketError) {
        roomLog().warning(u"WebSocket error for "_s + link->peerId,
                          link->socket ? link->socket->errorString() : QString());
        socketEnded(link);
    });
    QObject::connect(link->socket, &ServerWebSocket::disconnected, this, [this, link] {
        // This must come before the link's socket is cleared, since socketEnded compares it with
        // the session's socket. The ended flag then tells a frame still waiting on the store to
        // stop.
        socketEnded(link);
        link->ended = true;
        m_links.remove(link);
        if (link->socket) {
            // Deleted later, not at once, because the socket is still emitting the signal that
            // runs this handler.
            link->socket->deleteLater();
            link->socket = nullptr;
        }
    });
    link->sessionless = new QTimer(link->socket);
    link->sessionless->setSingleShot(true);
    link->sessionless->setInterval(m_context->limits.sessionlessSocket);
    QObject::connect(link->sessionless, &QTimer::timeout, this, [link] {
        if (link->inSession || link->ended || !link->socket)
            return;
        roomLog().info(u"Events socket of "_s + link->address + u" closed: no session"_s);
        link->socket->abort();
    });
    link->sessionless->start();
    // An upgrade can arrive after dispose() has walked the links. The handlers and the timer are
    // already set up, so this close is cleaned up like others, and a peer that does not answer it
    // is aborted at the limit.
    if (m_context->disposed) {
        link->socket->close(QWebSocketProtocol::CloseCodeNormal);
        co_return;
    }
    // With HTTPS a frame's peer id must be the client certificate's: without one the socket can
    // never take a session.
    if (link->https && !link->fingerprint) {
        roomLog().warning(u"Events socket of "_s + link->address + u" closed: no client certificate"_s);
        link->socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        co_return;
    }
    // The new link is last in m_links and counts itself, so older ones go before it.
    limitSessionless(link->address);
}

void GroupRoomSessions::setInSession(const QPointer<ServerWebSocket> &socket, bool inSession)
{
    // A null socket would compare equal to a link whose own pointer has cleared.
    if (!socket)
        return;
    for (const auto &link : m_links) {
        // An unchanged state is skipped so that a running timer is not restarted, which would
        // extend the socket's time without a session.
        if (link->socket.data() != socket.data() || link->inSession == inSession)
            continue;
        link->inSession = inSession;
        if (inSession)
            link->sessionless->stop();
        else
            link->sessionless->start();
    }
}

void GroupRoomSessions::limitSessionless(const QString &address)
{
    // Collected before anything is aborted, because an abort can run the disconnected handler and
    // change m_links under the loop. The order is that of arrival, oldest first.
    QList<std::shared_ptr<SocketLink>> held;
    for (const auto &link : m_links) {
        if (!link->inSession && link->handling == 0 && !link->ended && link->socket && link->address == address)
            held << link;
    }
    // The oldest go: a member's fresh socket subscribes at once, a flood only churns.
    for (qsizetype i = 0; i < held.size() - m_context->limits.sessionlessSocketsPerAddress; ++i) {
        if (!held[i]->socket)
            continue;
        roomLog().info(u"Events socket of "_s + address + u" closed: too many without a session"_s);
        held[i]->socket->abort();
    }
}

QCoro::Task<void> GroupRoomSessions::handleFrame(std::shared_ptr<SocketLink> link, QString text)
{
    auto self = shared_from_this();
    // A socket counts against its address's share only while no frame of it is being handled:
    // a member's subscription in progress is never the one that goes.
    ++link->handling;
    // Runs on every way out, including early returns and exceptions. A socket left without a
    // session counts again from here, so the address's share is checked at once.
    const auto handled = qScopeGuard([this, link] {
        if (--link->handling == 0 && !link->inSession && !link->ended)
            limitSessionless(link->address);
    });
    try {
        const QByteArray utf8 = text.toUtf8();
        const Json frame = decodeJsonObject(utf8, u"Subscribe frame"_s);
        const std::optional<QString> framePeer = optionalString(frame, "peerId");
        const Json *subscribe = jsonFind(frame, "subscribe");
        if (subscribe && !subscribe->is_null() && !subscribe->is_array())
            throw FormatException(u"subscribe must be an array"_s);
        QStringList requested;
        if (subscribe && subscribe->is_array()) {
            // Entries that are not strings and repeated ids are passed over: ["a", 3, "a"]
            // requests just a.
            for (const Json &entry : *subscribe) {
                if (entry.is_string() && !requested.contains(jsonText(entry)))
                    requested << jsonText(entry);
            }
        }
        // A mismatch drops the whole frame before the link's peer id is touched, so an earlier
        // accepted id stays.
        if (link->https && framePeer
            && (!link->fingerprint || link->fingerprint->compare(*framePeer, Qt::CaseInsensitive) != 0)) {
            for (const QString &roomId : requested)
                roomLog().warning(u"Rejected room subscription "_s + roomId + u" for "_s + *framePeer);
            co_return;
        }
        if (framePeer)
            link->peerId = *framePeer;
        // A frame may carry just the peer id, which is kept for later frames. An empty array is
        // different from a missing one: it goes on and clears the rooms of a session this socket
        // holds.
        if (link->peerId.isEmpty() || !subscribe || subscribe->is_null())
            co_return;
        const QString peerId = link->peerId;

        QStringList accepted;
        for (const QString &roomId : requested) {
            // C++ allows no co_await inside a catch block, so the refusal is carried out of it and
            // dealt with below.
            std::optional<QString> refusal;
            try {
                co_await m_context->requireMember(roomId, peerId);
                accepted << roomId;
            } catch (const StateError &e) {
                refusal = e.message();
            }
            if (!refusal)
                continue;
            roomLog().warning(u"Rejected room subscription "_s + roomId + u" for "_s + peerId, *refusal);
            const std::optional<Room> room = co_await m_context->db->getRoom(roomId);
            if (!room)
                continue;
            const QList<RoomMember> members = co_await m_context->db->getMembers(roomId);
            const bool removed = std::any_of(members.begin(), members.end(), [&](const RoomMember &m) {
                return m.peerId == peerId && m.memberStatus == MemberStatus::Removed;
            });
            // A removed member is told so on this socket alone. The event reuses the room's latest
            // number, so it takes no new one.
            if (removed && link->socket && !link->ended) {
                const RoomEventDto event =
                    m_context->makeEvent(*room, room->latestSeq, RoomEventType::memberRemoved, peerPayload(peerId));
                link->socket->sendTextMessage(QString::fromUtf8(serializeJson(event.toJson())));
            }
        }
        // The socket may have ended while the store answered.
        if (link->ended || !link->socket)
            co_return;
        // Looked up only now, after the store's answers, since the sessions may have changed
        // meanwhile. There is no co_await from here to sessionsChanged(), so the pointer stays
        // good.
        MemberSession *s = session(peerId);
        // A subscription that gained no room makes no session and takes none over from another
        // socket: such a socket stays without one and goes by the limit.
        if (accepted.isEmpty() && (!s || s->socket != link->socket))
            co_return;
        if (!s) {
            m_sessions.append(MemberSession{peerId, {}, {}});
            s = &m_sessions.last();
        }
        if (s->socket != link->socket) {
            const QPointer<ServerWebSocket> replaced = s->socket;
            s->socket = link->socket;
            // The replaced socket is not closed here; its timer starts anew and closes it at the
            // limit unless it gains a session again.
            setInSession(replaced, false);
            setInSession(link->socket, true);
        }
        // The new list replaces the old one: a session on a and b that subscribes to b and c, both
        // allowed, ends with b and c.
        s->roomIds = accepted;
        sessionsChanged();
        for (const QString &roomId : accepted)
            co_await m_context->db->updateMemberStatus(roomId, peerId, MemberStatus::Online);
        roomLog().info(u"Peer "_s + peerId + u" subscribed to "_s + joinedRooms(accepted));
    } catch (const std::exception &e) {
        roomLog().warning(u"WebSocket message parse error"_s, e);
    }
}

// Ends the session the link's socket holds. Both the error and the disconnected handler call it;
// the second call finds no session on this socket and does nothing.
void GroupRoomSessions::socketEnded(const std::shared_ptr<SocketLink> &link)
{
    if (link->peerId.isEmpty())
        return;
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](const MemberSession &s) {
        return s.peerId == link->peerId;
    });
    // When a newer socket has taken the session over, the end of the old one must leave it in
    // place and the member online.
    if (it == m_sessions.end() || it->socket.data() != link->socket.data())
        return;
    // Copied because erasing invalidates the iterator, while the room list is still needed for the
    // offline updates.
    const MemberSession ended = *it;
    m_sessions.erase(it);
    sessionsChanged();
    link->inSession = false;
    roomLog().info(u"Peer "_s + ended.peerId + u" disconnected"_s);
    for (const QString &roomId : ended.roomIds) {
        auto task = m_context->db->updateMemberStatus(roomId, ended.peerId, MemberStatus::Offline);
        detached(std::move(task), roomLog(), u"Offline status update for "_s + ended.peerId + u" in "_s + roomId + u" failed"_s);
    }
}

QCoro::Task<void> GroupRoomSessions::dropRoomFromSession(QString peerId, QString roomId)
{
    auto self = shared_from_this();
    MemberSession *s = session(peerId);
    if (!s)
        co_return;
    s->roomIds.removeAll(roomId);
    if (!s->roomIds.isEmpty()) {
        sessionsChanged();
        co_return;
    }
    // Taken before the removal, which leaves s dangling. As the session goes before the socket
    // closes, socketEnded finds none for it and writes no offline status.
    const QPointer<ServerWebSocket> socket = s->socket;
    m_sessions.removeIf([&](const MemberSession &m) { return m.peerId == peerId; });
    sessionsChanged();
    setInSession(socket, false);
    co_await closeAndWait(socket, m_context->limits.socketClose);
}

void GroupRoomSessions::sessionsChanged()
{
    // Built anew from the sessions instead of patched: one session on a and b and another on a
    // give a two targets and b one.
    QHash<QString, RoomAudience::Targets> rooms;
    for (const MemberSession &s : std::as_const(m_sessions)) {
        if (!s.socket)
            continue;
        const auto target = s.socket->target();
        for (const QString &roomId : s.roomIds)
            rooms[roomId].append(target);
    }
    m_audience->set(std::move(rooms));
}

void RoomAudience::set(QHash<QString, Targets> rooms)
{
    // The map is built before the lock is taken and is not changed once published, so readers need
    // the lock just to copy the pointer.
    auto next = std::make_shared<const QHash<QString, Targets>>(std::move(rooms));
    const std::lock_guard lock(m_mutex);
    m_rooms = std::move(next);
}

void RoomAudience::broadcast(const QString &roomId, const QList<RoomEventDto> &events) const
{
    if (events.isEmpty())
        return;
    // This reference keeps the map alive while the events are sent, even if set() swaps in
    // another. A broadcast already under way therefore still uses the targets it started with.
    std::shared_ptr<const QHash<QString, Targets>> rooms;
    {
        const std::lock_guard lock(m_mutex);
        rooms = m_rooms;
    }
    const auto room = rooms->constFind(roomId);
    if (room == rooms->constEnd() || room->isEmpty())
        return;
    // Each event is serialized once, whatever the number of sockets, and not at all when the room
    // has no targets.
    QList<QByteArray> texts;
    texts.reserve(events.size());
    for (const RoomEventDto &event : events)
        texts.append(serializeJson(event.toJson()));
    ServerWebSocket::broadcastTextMessages(std::span<const std::shared_ptr<ServerWebSocket::Target>>(room->constData(), size_t(room->size())), texts);
}

} // namespace varnesk
