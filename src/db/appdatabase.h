#pragma once

#include "db/roomchanges.h"
#include "db/keyedchangewatch.h"
#include "db/roomcompanions.h"
#include "db/roomrows.h"
#include "db/watchstream.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace varnesk {

class AgentStore;
class ChangeChannel;
class SqliteDatabase;
class TimelineChangeWatch;

using RoomsWatch = WatchStream<QList<RoomWithOwnerStatus>>;
using MembersWatch = WatchStream<QList<RoomMember>>;
using TimelineWatch = WatchStream<RoomTimeline>;

// The room store: this device's copy of the rooms it owns and has joined, in one SQLite file in
// the given folder ("varnesk_rooms.sqlite", or an older "kelmarin_rooms.sqlite" when that is the
// only one). Constructing it touches no file; the first operation opens it through the factory
// that start-up selected (selectSqliteBinding), and every operation issued meanwhile waits for
// that one open. A failed open is reported to every waiting operation and retried by the next.
//
// Every operation is a coroutine whose statements run on the database worker in call order;
// writes that change several rows run in one transaction. After a write has been committed the
// store notifies its change channels (which the watch streams follow) and, for a newly
// committed message or a newly joined member, emits onMessageCommitted or onMemberJoined, all on
// the calling thread. A failed write notifies and emits nothing.
class AppDatabase : public QObject
{
    Q_OBJECT

public:
    static constexpr int schemaVersion = 7;
    static const QString fileName;      // "varnesk_rooms.sqlite"
    static const QString olderFileName; // "kelmarin_rooms.sqlite"

    explicit AppDatabase(QString folder, QObject *parent = nullptr);
    ~AppDatabase() override;

    const QString &folder() const { return m_folder; }
    // The file the store opened, empty before the first open succeeded.
    QString openedPath() const;
    bool isOpen() const { return bool(m_db); }

    // Ends every watch stream and the two announcements, then closes the connection after the
    // operations already issued. Final: every later operation fails with a StateError, and a
    // stream created later ends without loading.
    QCoro::Task<void> close();

    AgentStore *agents();

    // Rooms
    QCoro::Task<std::optional<Room>> getRoom(QString roomId);
    QCoro::Task<QList<Room>> getAllRooms();
    QCoro::Task<QList<Room>> getOwnedActiveRooms(QString peerId);
    QCoro::Task<std::optional<Room>> getEarliestOwnedActiveRoom(QString peerId);
    QCoro::Task<QList<RoomWithOwnerStatus>> getRoomsWithOwnerStatus(QString localPeerId);
    QCoro::Task<void> upsertRoom(RoomsCompanion room);
    QCoro::Task<void> updateRoomLatestSeq(QString roomId, qint64 seq);
    QCoro::Task<void> updateRoomStatus(QString roomId, RoomStatus status);
    QCoro::Task<void> updateRoomOwnerAlias(QString roomId, QString alias);
    QCoro::Task<void> updateRoomOwnerEndpoint(QString roomId, QString alias, bool https, QString ip, int port);
    QCoro::Task<void> incrementUnread(QString roomId);
    QCoro::Task<void> clearUnread(QString roomId);

    // Members
    QCoro::Task<QList<RoomMember>> getMembers(QString roomId);
    QCoro::Task<std::optional<RoomMember>> getMember(QString roomId, QString peerId);
    QCoro::Task<void> upsertMember(RoomMembersCompanion member);
    QCoro::Task<void> updateMemberStatus(QString roomId, QString peerId, MemberStatus status);
    QCoro::Task<void> removeMember(QString roomId, QString peerId);

    // Catch-up cursors
    QCoro::Task<std::optional<RoomCursor>> getCursor(QString roomId);
    QCoro::Task<void> upsertCursor(RoomCursorsCompanion cursor);
    // A live event's cursor write (CursorMove::Next): true when the cursor stands at or past it,
    // false when a gap lies below it and the cursor was left as it was.
    QCoro::Task<bool> advanceCursor(RoomCursorsCompanion cursor);

    // Messages
    QCoro::Task<std::optional<RoomMessage>> getMessage(QString roomId, QString messageId);
    QCoro::Task<qint64> getLatestMessageSeq(QString roomId);
    // after >= 0: numbered rows above it by number; after < 0: every row in timeline order.
    QCoro::Task<QList<RoomMessage>> getMessagesAfter(QString roomId, qint64 after);
    // At most limit numbered rows above after, by number, with their attachments; after < 0
    // gives every row in timeline order at once. One read: no write lands inside a page.
    QCoro::Task<RoomHistoryPage> getHistoryPage(QString roomId, qint64 after, int limit);
    // At most limit numbered rows, the newest (before none) or those numbered below before, by
    // number and placed in timeline order; the newest page also holds every provisional row. Costs
    // the page, not the room.
    QCoro::Task<RoomTimelinePage> getTimelinePage(QString roomId, std::optional<qint64> before, int limit);
    // Stores a "sending" row under a new provisional (negative) number and gives that number.
    QCoro::Task<qint64> insertOptimisticMessage(QString roomId, QString messageId, QString senderPeerId,
                                                qint64 clientCreatedAt, MessageKind kind, QString body);
    // True when a new row was inserted; a message is committed once.
    QCoro::Task<bool> insertMessageIfAbsent(RoomMessagesCompanion message);
    // The owner's commit: like insertMessageIfAbsent for a committed, numbered row, and the room's
    // latest number raised to the row's, in one transaction. False when the row was committed
    // already (nothing written).
    QCoro::Task<bool> commitNumberedMessage(RoomMessagesCompanion message);
    // The owner's commit of messages posted to one room, in one transaction: the room is read,
    // then each message whose sender is a member that was not removed is written as
    // commitNumberedMessage writes it, numbered from firstSeq on in order (a message committed
    // before, or one whose write fails and is undone alone, takes no number). Without firstSeq
    // only the checks run. One notification per channel. onCommitted, when given, runs on the
    // store's worker once the transaction has committed, before the result comes back; it must
    // not throw.
    QCoro::Task<PostedCommitResult> commitPostedMessages(QString roomId, std::optional<qint64> firstSeq,
                                                         QList<RoomMessagesCompanion> messages,
                                                         std::function<void(const PostedCommitResult &)> onCommitted = {});
    // A member's catch-up of committed messages of one room, in one transaction: each write
    // stores its attachments (ready with the stored local file, else pending), the message as
    // insertMessageIfAbsent does, the room's latest number and the cursor as move says. A write
    // that fails is undone alone and ends the batch; the writes before it stay. One notification
    // per channel.
    QCoro::Task<CommittedBatchResult> applyCommittedMessages(QString roomId, QList<CommittedMessageWrite> writes,
                                                             CursorMove move = CursorMove::Forward);
    // Moves a row that is not committed yet; a committed row is left as it is.
    QCoro::Task<void> updateMessageState(QString roomId, QString messageId, MessageSendState state,
                                         std::optional<qint64> roomSeq = std::nullopt);
    QCoro::Task<void> deleteMessageLocally(QString roomId, QString messageId);
    QCoro::Task<void> clearMessagesLocally(QString roomId);

    // Attachments
    QCoro::Task<std::optional<RoomAttachment>> getAttachment(QString roomId, QString attachmentId);
    QCoro::Task<QList<RoomAttachment>> getAttachmentsForRoom(QString roomId);
    QCoro::Task<QList<RoomAttachment>> getAttachmentsForMessage(QString roomId, QString messageId);
    QCoro::Task<void> upsertAttachment(RoomAttachmentsCompanion attachment);
    QCoro::Task<void> updateAttachmentState(QString roomId, QString attachmentId,
                                            AttachmentTransferState state,
                                            std::optional<QString> localPath = std::nullopt,
                                            std::optional<QString> ownerCachePath = std::nullopt);
    QCoro::Task<void> updateAttachmentSha256(QString roomId, QString attachmentId, QString sha256,
                                             std::optional<qint64> durationMs);
    // After a restart: every "uploading" attachment fails, and so does its unfinished message.
    QCoro::Task<void> failStaleUploads();

    // Live queries; each call gives a new stream, to be listened to once.
    std::unique_ptr<RoomsWatch> watchRoomsWithOwnerStatus(QString localPeerId);
    std::unique_ptr<MembersWatch> watchMembers(QString roomId);
    std::unique_ptr<TimelineWatch> watchRoomTimeline(QString roomId);
    // What changes in the room's timeline from now on, read by key: a load costs the rows that
    // changed, not the room.
    std::unique_ptr<TimelineChangeWatch> watchRoomTimelineChanges(QString roomId);
    // The rooms of watchRoomsWithOwnerStatus, and the member rows of a room in the store's order,
    // as what changed: a load reads only the rooms, or the members, that writes touched.
    std::unique_ptr<RoomsChangeWatch> watchRoomsWithOwnerStatusChanges(QString localPeerId);
    std::unique_ptr<MembersChangeWatch> watchMemberChanges(QString roomId);

Q_SIGNALS:
    void onMessageCommitted(const varnesk::RoomMessage &message);
    void onMemberJoined(const varnesk::RoomMemberEvent &event);
    // After each committed write of messages or attachments: the rows it touched, for the
    // timeline change watches.
    void rowsTouched(const varnesk::RoomRowsTouched &touched);
    // After each committed write of a member row, for the member change watches.
    void membersTouched(const QString &roomId, const QString &peerId);

private:
    struct PendingOpen;

    QCoro::Task<std::shared_ptr<SqliteDatabase>> ensureOpen();
    QCoro::Task<void> runOpen();
    QCoro::Task<RoomTimeline> loadRoomTimeline(QString roomId);
    QCoro::Task<RoomTimelineChange> loadTimelineChange(QString roomId, RoomRowsTouched touched);
    QCoro::Task<RoomsChange> loadRoomsChange(QString localPeerId, KeysTouched touched);
    QCoro::Task<MembersChange> loadMembersChange(QString roomId, KeysTouched touched);
    void announceCommitted(const RoomMessagesCompanion &message);
    // True when a row was inserted or moved on; raiseLatestSeq also raises the room's number.
    QCoro::Task<bool> writeMessageRow(RoomMessagesCompanion message, bool raiseLatestSeq, bool *inserted);
    // One statement, then a notification of the channel for the room.
    QCoro::Task<void> writeAndNotify(QString channel, QString roomId, std::string sql, std::vector<SqlValue> args,
                                     std::optional<RoomRowsTouched> touched = std::nullopt);
    QCoro::Task<void> writeAndNotify(QString channel, QString roomId, const char *sql, std::vector<SqlValue> args,
                                     std::optional<RoomRowsTouched> touched = std::nullopt)
    {
        return writeAndNotify(std::move(channel), std::move(roomId), std::string(sql), std::move(args),
                              std::move(touched));
    }
    ChangeChannel *channel(const QString &name);
    WatchStreamBase::ChannelLookup channelLookup();
    void notify(const QString &channelName, const QString &roomId);

    QString m_folder;
    std::shared_ptr<SqliteDatabase> m_db;
    std::shared_ptr<PendingOpen> m_pending;
    QCoro::Task<void> m_openTask;
    std::map<QString, ChangeChannel *> m_channels;
    bool m_announcementsClosed = false;
    bool m_closed = false;
    QSet<QString> m_joinedMemberKeys;
    AgentStore *m_agents = nullptr;
};

} // namespace varnesk
