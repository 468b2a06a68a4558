#pragma once

#include "core/group/grouphttpclient.h"
#include "db/appdatabase.h"
#include "framework/async/completer.h"
#include "framework/async/serialqueue.h"
#include "models/device.h"
#include "models/group/dto/roomeventdto.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace varnesk {

class GroupMemberDownloads;
class OwnerConnection;
struct GroupMemberContext;

// The links to the owners of member rooms and what keeps a room in step with its owner: one
// WebSocket per owner whose events are applied in order, catch-up over the owner's REST API,
// roster reconciliation, reconnects with growing delays, following an owner that moves, and the
// recovery of an owner's link after a send to it failed.
class GroupMemberConnections : public QObject, public std::enable_shared_from_this<GroupMemberConnections>
{
    Q_OBJECT

public:
    GroupMemberConnections(std::shared_ptr<GroupMemberContext> context,
                           std::shared_ptr<GroupMemberDownloads> downloads);

    void dispose();

    QCoro::Task<void> restoreConnections();
    QCoro::Task<void> refreshOwnerEndpoints(QList<Device> devices);
    QCoro::Task<void> connectToOwner(Device owner, QString roomId);
    QCoro::Task<void> syncHistory(Device owner, QString roomId);
    QCoro::Task<void> reconcileMembers(Device owner, QString roomId);
    QCoro::Task<void> teardownLeftRoom(QString roomId, QString ownerPeerId);
    bool hasActiveOwnerConnection(const QString &ownerPeerId) const;
    // After a failed send: a fresh link to the room's owner, or the unreachable hook.
    void startRecovery(const QString &roomId);

private:
    std::shared_ptr<OwnerConnection> makeConnection(const Device &owner);
    QCoro::Task<void> connectOwnerConnection(QString ownerPeerId, std::shared_ptr<OwnerConnection> connection);
    void scheduleReconnect(const QString &ownerPeerId);
    void cancelReconnect(const QString &ownerPeerId);
    QCoro::Task<void> reconnectOwner(QString ownerPeerId);
    QCoro::Task<void> reconnectOwnerAfterSendFailure(QString roomId);
    QCoro::Task<void> notifyOwnerUnreachable();
    // What an event's application did with the room's cursor.
    enum class CursorOutcome {
        Ignored,   // not this room's owner, or the room is not an active member room
        Held,      // the cursor stands at or past the event
        Gap,       // applied, but a gap lies below it: the cursor stayed
        Unwritten, // applied without a cursor write
    };
    // An event from the owner's socket: applied at once, the cursor moved only over no gap and
    // only while the room's catch-up is neither running nor failed; otherwise noted, and the
    // catch-up that fills the gap moves the cursor past it.
    QCoro::Task<void> applyLiveEvent(RoomEventDto event, Device owner);
    QCoro::Task<CursorOutcome> applyEvent(RoomEventDto event, Device owner, CursorMove move);
    // Committed messages of one room, checked active with owner's identity by the caller, in
    // one transaction; rethrows the first failure once the messages before it are applied.
    // True when the cursor stands at or past each of them.
    QCoro::Task<bool> applyMessages(Device owner, Room room, QList<HistoryEvent> events, CursorMove move);
    QCoro::Task<void> applyHistory(Device owner, QString roomId, QList<HistoryEvent> events);
    QCoro::Task<void> runRefresh(QList<Device> devices);
    QCoro::Task<void> refreshOwnerEndpointsInternal(QList<Device> devices);
    QCoro::Task<void> restoreConnectionsInternal();
    QCoro::Task<void> catchUpRoom(Device owner, QString roomId);
    void removeConnection(const QString &ownerPeerId);

    // A room whose cursor is behind what this device applied: its catch-up runs, is due or
    // failed. Defined with the catch-up.
    struct RoomCatchUp;
    std::shared_ptr<RoomCatchUp> catchUpState(const QString &roomId, const Device &owner);
    bool isCurrent(const QString &roomId, const std::shared_ptr<RoomCatchUp> &state) const;
    // Another round from the cursor, now or once the running one has ended.
    void requestCatchUp(const QString &roomId, const Device &owner);
    QCoro::Task<void> runCatchUps(QString roomId, std::shared_ptr<RoomCatchUp> state);
    QCoro::Task<bool> catchUpOnce(QString roomId, std::shared_ptr<RoomCatchUp> state);
    QCoro::Task<void> settleCursor(QString roomId, std::shared_ptr<RoomCatchUp> state, qint64 since, qint64 at);
    void scheduleCatchUpRetry(const QString &roomId, const std::shared_ptr<RoomCatchUp> &state);
    void forgetCatchUp(const QString &roomId);

    std::shared_ptr<GroupMemberContext> m_context;
    std::shared_ptr<GroupMemberDownloads> m_downloads;
    std::map<QString, std::shared_ptr<OwnerConnection>> m_ownerConnections;
    std::map<QString, std::unique_ptr<QTimer>> m_reconnectTimers;
    QHash<QString, SharedFuture<void>> m_sendRecoveries;
    std::optional<std::chrono::milliseconds> m_lastUnreachableHookAt;
    std::optional<SharedFuture<void>> m_restoreOperation;
    SerialQueue m_refreshChain;
    std::map<QString, std::shared_ptr<RoomCatchUp>> m_catchUps;
};

} // namespace varnesk
