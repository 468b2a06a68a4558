/*
 * Keeps the room store behind one SQLite connection that is opened on first use and shared by the
 * operations. An operation awaits ensureOpen() and runs its SQL as a job on that connection; room
 * and member writes then notify a named channel that the watch streams listen to, and some also
 * signal which rows were touched, so that a change watch can load just those. close() is final: it
 * takes the connection, even one still opening, ends the channels and makes later operations
 * throw.
 */
#include "db/appdatabase.h"

#include "db/agent/agentstore.h"
#include "db/appdatabasequeries.h"
#include "db/changechannel.h"
#include "db/roomschema.h"
#include "db/sqlitedatabase.h"
#include "db/timelinechangewatch.h"
#include "framework/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <coroutine>

using namespace Qt::StringLiterals;

namespace varnesk {

const QString AppDatabase::fileName = u"varnesk_rooms.sqlite"_s;
const QString AppDatabase::olderFileName = u"kelmarin_rooms.sqlite"_s;

// The one open in flight: every operation that arrives meanwhile waits for it, and all of them
// resume, in the order they arrived, with its connection or its error.
struct AppDatabase::PendingOpen
{
    bool done = false;
    std::shared_ptr<SqliteDatabase> db;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    // Holds a plain pointer: the caller keeps the open alive, and GCC 12 may destroy a
    // co_await temporary twice.
    struct Awaiter
    {
        PendingOpen *pending;
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> h) { pending->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    // The flag is set first, so code that awaits this open while the others resume goes straight
    // on. The list is moved to a local because resumed code can reach the member while the loop
    // runs.
    void finish()
    {
        done = true;
        const auto ready = std::move(waiters);
        for (auto h : ready)
            h.resume();
    }
};

namespace {

const Logger storeLog("AppDatabase");

// Existence alone decides: the current name wins when both files are there, the older file is used
// under its own name without a rename, and with neither the current path is returned for the open
// to create.
QString chooseFile(const QString &folder)
{
    const QDir dir(folder);
    const QString current = dir.filePath(AppDatabase::fileName);
    const QString older = dir.filePath(AppDatabase::olderFileName);
    if (QFileInfo::exists(current))
        return current;
    if (QFileInfo::exists(older))
        return older;
    return current;
}

// SQLite makes a new store in an empty file, so there is nothing to keep; it is said all the
// same. An empty file beside a write-ahead log that holds pages is not empty to SQLite.
void tellEmptyFile(const QString &path)
{
    const QFileInfo file(path);
    const QFileInfo log(path + u"-wal"_s);
    if (file.exists() && file.size() == 0 && !(log.exists() && log.size() > 0))
        storeLog.warning(u"The room store "_s + path + u" is empty; a new store is made in it"_s);
}

SqliteOpenOptions roomStoreOptions()
{
    SqliteOpenOptions options;
    options.version = roomschema::version;
    options.onCreate = [](SqliteConnection &c) { roomschema::create(c); };
    // The target version is ignored, since the upgrade takes only the version it starts from.
    options.onUpgrade = [](SqliteConnection &c, int oldVersion, int) { roomschema::upgrade(c, oldVersion); };
    return options;
}

} // namespace

AppDatabase::AppDatabase(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{
}

AppDatabase::~AppDatabase() = default;

// Empty until an open has succeeded, and again after close().
QString AppDatabase::openedPath() const
{
    return m_db ? m_db->path() : QString();
}

AgentStore *AppDatabase::agents()
{
    if (!m_agents)
        m_agents = new AgentStore(this);
    return m_agents;
}

// Returns the open connection, joins an open already running, or starts one. The closed flag is
// checked at entry only: an operation already waiting when close() arrives is ahead of it in the
// list of waiters and still gets the connection.
QCoro::Task<std::shared_ptr<SqliteDatabase>> AppDatabase::ensureOpen()
{
    // Opening again would hand a file the owner has let go (to a backup, a new store) a second
    // writer that nothing ever closes.
    if (m_closed)
        throw StateError(u"The room store is closed"_s);
    if (m_db) {
        std::shared_ptr<SqliteDatabase> db = m_db;
        co_return db;
    }
    // The local share is needed because runOpen() resets m_pending before it resumes the waiters,
    // and may do so before it even returns here.
    std::shared_ptr<PendingOpen> pending = m_pending;
    if (!pending) {
        // Taken before the open starts: an open that fails at once has cleared m_pending again.
        pending = m_pending = std::make_shared<PendingOpen>();
        m_openTask = runOpen();
    }
    co_await PendingOpen::Awaiter{pending.get()};
    // From here on only the local is read, no member, since the database object may be gone when
    // the waiters resume.
    if (pending->error)
        std::rethrow_exception(pending->error);
    std::shared_ptr<SqliteDatabase> db = pending->db; // later waiters need it too
    co_return db;
}

// Runs one open to its end. A failure is not thrown here but stored and rethrown in each waiting
// operation. m_db is set and m_pending cleared before finish(), so a resumed operation that calls
// ensureOpen() again finds the connection or, after a failure, starts a new attempt.
QCoro::Task<void> AppDatabase::runOpen()
{
    std::shared_ptr<PendingOpen> pending = m_pending;
    // Turns null if the database object is destroyed during the open; the waiters are still
    // resumed then, but no member is touched.
    QPointer<AppDatabase> self(this);
    try {
        auto factory = sqliteDatabaseFactory();
        // A missing folder is created; one that cannot be fails the open below.
        QDir().mkpath(m_folder);
        const QString path = chooseFile(m_folder);
        tellEmptyFile(path);
        auto opening = factory->openDatabase(path, roomStoreOptions());
        pending->db = co_await opening;
    } catch (...) {
        pending->error = std::current_exception();
    }
    // close() may have taken over this open meanwhile; then it owns the connection.
    if (self && m_pending == pending) {
        if (!pending->error)
            m_db = pending->db;
        m_pending.reset();
    }
    pending->finish();
}

// The closed flag is set before the first suspension, so no new operation gets in while this one
// waits. The connection is closed last, after the channels have ended. A call made after that
// finds no connection and closes nothing.
QCoro::Task<void> AppDatabase::close()
{
    QPointer<AppDatabase> self(this);
    m_closed = true;
    // This creates the agent part if nobody has asked for it yet, so a later agents() returns one
    // that is already disposed.
    agents()->dispose();
    std::shared_ptr<SqliteDatabase> db = m_db;
    // A running open is waited for, not abandoned; otherwise its connection would arrive after the
    // close with no one to close it.
    if (!db && m_pending) {
        auto pending = m_pending;
        co_await PendingOpen::Awaiter{pending.get()};
        db = pending->db; // none when that open failed
    }
    // The object may have been destroyed during the wait. The connection is still closed below,
    // through the local share.
    if (self) {
        m_db.reset();
        m_pending.reset();
        // The map is emptied before the channels close, so code that reacts to a close finds no
        // dying channel in it. deleteLater() lets a channel that is still on the call stack finish
        // first.
        auto channels = std::move(m_channels);
        m_channels.clear();
        for (auto &[name, channel] : channels) {
            channel->close();
            channel->deleteLater();
        }
        // From now on upsertMember() announces no join, even for a write that was under way and
        // succeeds.
        m_announcementsClosed = true;
    }
    if (db)
        co_await db->close();
}

ChangeChannel *AppDatabase::channel(const QString &name)
{
    // None after close: a stream created then ends at once instead of loading.
    if (m_closed)
        return nullptr;
    auto it = m_channels.find(name);
    // A channel is made when first asked for and is a child of this object. notify() only looks
    // channels up, so a write creates none.
    if (it == m_channels.end())
        it = m_channels.emplace(name, new ChangeChannel(name, this)).first;
    return it->second;
}

WatchStreamBase::ChannelLookup AppDatabase::channelLookup()
{
    // A watch can outlive the database. The lookup then gives null, the same answer as after
    // close().
    return [db = QPointer<AppDatabase>(this)](const QString &name) -> ChangeChannel * {
        return db ? db->channel(name) : nullptr;
    };
}

void AppDatabase::notify(const QString &channelName, const QString &roomId)
{
    // No watch has listened to that channel yet: the next one loads when it starts anyway.
    if (auto it = m_channels.find(channelName); it != m_channels.end())
        it->second->add(roomId);
}

// Rooms

QCoro::Task<std::optional<Room>> AppDatabase::getRoom(QString roomId)
{
    auto db = co_await ensureOpen();
    // The job takes its arguments by value and uses the connection it is handed. The other reads
    // follow the same pattern.
    auto job = db->run([roomId](SqliteConnection &c) {
        return firstRow<Room>(c, "SELECT * FROM rooms WHERE room_id = ? LIMIT 1", {roomId});
    });
    co_return co_await job;
}

// Only deleted rooms are left out; rooms with the status Left are included, unlike in
// getRoomsWithOwnerStatus().
QCoro::Task<QList<Room>> AppDatabase::getAllRooms()
{
    auto db = co_await ensureOpen();
    auto job = db->run([](SqliteConnection &c) {
        return rows<Room>(c, "SELECT * FROM rooms WHERE status != ? ORDER BY latest_seq DESC",
                          {enumName(RoomStatus::Deleted)});
    });
    co_return co_await job;
}

QCoro::Task<QList<Room>> AppDatabase::getOwnedActiveRooms(QString peerId)
{
    auto db = co_await ensureOpen();
    auto job = db->run([peerId](SqliteConnection &c) {
        return rows<Room>(c, "SELECT * FROM rooms WHERE owner_peer_id = ? AND status = ? ORDER BY created_at ASC",
                          {peerId, enumName(RoomStatus::Active)});
    });
    co_return co_await job;
}

// Gives the first row of what getOwnedActiveRooms() lists, or nothing if the peer owns no active
// room.
QCoro::Task<std::optional<Room>> AppDatabase::getEarliestOwnedActiveRoom(QString peerId)
{
    auto db = co_await ensureOpen();
    auto job = db->run([peerId](SqliteConnection &c) {
        return firstRow<Room>(
            c, "SELECT * FROM rooms WHERE owner_peer_id = ? AND status = ? ORDER BY created_at ASC LIMIT 1",
            {peerId, enumName(RoomStatus::Active)});
    });
    co_return co_await job;
}

namespace {

// The rail's rooms with their owner's presence and member count; with only, just those rooms
// (a JSON array of ids).
QList<RoomWithOwnerStatus> roomsWithOwnerStatus(SqliteConnection &c, const QString &localPeerId,
                                                const std::optional<QString> &only = std::nullopt)
{
    QList<RoomWithOwnerStatus> result;
    // The values must follow the placeholders in the text: Removed belongs to the count in the
    // select list, Left and Deleted to the status filter, then the optional id array, and last the
    // local peer for the ordering.
    std::vector<SqlValue> args{enumName(MemberStatus::Removed), enumName(RoomStatus::Left),
                               enumName(RoomStatus::Deleted)};
    if (only)
        args.push_back(*only);
    args.push_back(localPeerId);
    // The LEFT JOIN keeps a room whose owner has no member row; its owner_status is then null. The
    // count skips removed members, so three rows with one removed give 2. Own rooms come first,
    // and within each group the oldest leads.
    const std::string sql = std::string("SELECT rooms.*, room_members.member_status AS owner_status, "
                                        "(SELECT COUNT(*) FROM room_members rm WHERE rm.room_id = rooms.room_id "
                                        "AND rm.member_status != ?) AS member_count "
                                        "FROM rooms LEFT JOIN room_members ON room_members.room_id = rooms.room_id "
                                        "AND room_members.peer_id = rooms.owner_peer_id "
                                        "WHERE rooms.status NOT IN (?, ?) ")
        + (only ? "AND rooms.room_id IN (SELECT value FROM json_each(?)) " : "")
        + "ORDER BY CASE WHEN rooms.owner_peer_id = ? THEN 0 ELSE 1 END, rooms.created_at ASC";
    c.query(sql,
            args, [&](const SqlRow &row) {
                RoomWithOwnerStatus item;
                item.room = Room::fromMap(row);
                // The local peer's own rooms count as online whatever status is stored for it.
                item.ownerOnline = item.room.ownerPeerId == localPeerId
                    || row.utf8("owner_status") == enumNameView(MemberStatus::Online);
                item.memberCount = row.integer("member_count");
                result.push_back(std::move(item));
            });
    return result;
}

// The keys as one JSON array parameter, so any number of them is one statement.
QString jsonKeys(const QSet<QString> &keys)
{
    QJsonArray array;
    for (const QString &key : keys)
        array.append(key);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The keys asked for that no row read has, sorted.
template<typename Row, typename Key>
QStringList missingKeys(QSet<QString> asked, const QList<Row> &rows, Key key)
{
    // The set is the function's own copy, so removing from it leaves the caller's keys alone.
    // Asked for a, b and c with rows for a and c, it returns b. Sorting gives a fixed order, which
    // a QSet lacks.
    for (const Row &row : rows)
        asked.remove(key(row));
    QStringList missing = asked.values();
    missing.sort();
    return missing;
}

} // namespace

QCoro::Task<QList<RoomWithOwnerStatus>> AppDatabase::getRoomsWithOwnerStatus(QString localPeerId)
{
    auto db = co_await ensureOpen();
    auto job = db->run([localPeerId](SqliteConnection &c) { return roomsWithOwnerStatus(c, localPeerId); });
    co_return co_await job;
}

// Loads the whole list or just the touched rooms. Rows and missing ids come out of one job, and a
// whole load leaves the missing list empty because the list is complete by itself.
QCoro::Task<RoomsChange> AppDatabase::loadRoomsChange(QString localPeerId, KeysTouched touched)
{
    auto db = co_await ensureOpen();
    auto job = db->run([localPeerId, touched = std::move(touched)](SqliteConnection &c) {
        RoomsChange change;
        change.whole = touched.whole();
        if (change.whole) {
            change.rooms = roomsWithOwnerStatus(c, localPeerId);
            return change;
        }
        change.rooms = roomsWithOwnerStatus(c, localPeerId, jsonKeys(touched.keys));
        // A touched room that was left or deleted fails the status filter, so it is reported as
        // gone although its row may still exist.
        change.gone = missingKeys(touched.keys, change.rooms, [](const RoomWithOwnerStatus &row) { return row.room.roomId; });
        return change;
    });
    co_return co_await job;
}

// The shared path of the single-statement writes. A failed statement throws at the await, so
// nothing is announced for it. An update that matches no row still notifies. The parameters are
// taken by value because the callers return this task without awaiting it, and their own locals
// are gone by the time it resumes.
QCoro::Task<void> AppDatabase::writeAndNotify(QString channel, QString roomId, std::string sql,
                                              std::vector<SqlValue> args, std::optional<RoomRowsTouched> touched)
{
    QPointer<AppDatabase> self(this);
    auto db = co_await ensureOpen();
    auto job = db->run([sql = std::move(sql), args = std::move(args)](SqliteConnection &c) {
        c.execute(sql, args);
    });
    co_await job;
    // The row is written by now, but with the object destroyed there are no channels left to tell.
    if (!self)
        co_return;
    notify(channel, roomId);
    if (touched)
        Q_EMIT rowsTouched(*touched);
}

QCoro::Task<void> AppDatabase::upsertRoom(RoomsCompanion room)
{
    const QString roomId = room.roomId.valueOr(QString());
    auto s = upsertStatement("rooms", room.insertMap(), room.updateMap(), {"room_id"});
    return writeAndNotify(channels::rooms, roomId, std::move(s.sql), std::move(s.args));
}

QCoro::Task<void> AppDatabase::updateRoomLatestSeq(QString roomId, qint64 seq)
{
    // MAX with two arguments compares values within the row, so the number never goes down: with
    // 12 stored, 9 leaves 12 and 15 gives 15.
    return writeAndNotify(channels::rooms, roomId, "UPDATE rooms SET latest_seq = MAX(latest_seq, ?) WHERE room_id = ?",
                        {seq, roomId});
}

QCoro::Task<void> AppDatabase::updateRoomStatus(QString roomId, RoomStatus status)
{
    return writeAndNotify(channels::rooms, roomId, "UPDATE rooms SET status = ? WHERE room_id = ?", {enumName(status), roomId});
}

QCoro::Task<void> AppDatabase::updateRoomOwnerAlias(QString roomId, QString alias)
{
    return writeAndNotify(channels::rooms, roomId, "UPDATE rooms SET owner_alias = ? WHERE room_id = ?", {alias, roomId});
}

QCoro::Task<void> AppDatabase::updateRoomOwnerEndpoint(QString roomId, QString alias, bool https,
                                                       QString ip, int port)
{
    // The values follow the placeholders, not the parameter order of the method. SQLite has no
    // boolean type, so the flag is stored as 1 or 0.
    return writeAndNotify(channels::rooms, roomId,
                        "UPDATE rooms SET owner_ip = ?, owner_port = ?, owner_https = ?, owner_alias = ? "
                        "WHERE room_id = ?",
                        {ip, qint64(port), qint64(https ? 1 : 0), alias, roomId});
}

QCoro::Task<void> AppDatabase::incrementUnread(QString roomId)
{
    // The addition happens inside the statement, so two increments in a row both count, with no
    // value read earlier that could be stale.
    return writeAndNotify(channels::rooms, roomId, "UPDATE rooms SET unread_count = unread_count + 1 WHERE room_id = ?", {roomId});
}

QCoro::Task<void> AppDatabase::clearUnread(QString roomId)
{
    return writeAndNotify(channels::rooms, roomId, "UPDATE rooms SET unread_count = 0 WHERE room_id = ?", {roomId});
}

// Members

QCoro::Task<QList<RoomMember>> AppDatabase::getMembers(QString roomId)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId](SqliteConnection &c) {
        return rows<RoomMember>(c, "SELECT * FROM room_members WHERE room_id = ?", {roomId});
    });
    co_return co_await job;
}

QCoro::Task<std::optional<RoomMember>> AppDatabase::getMember(QString roomId, QString peerId)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId, peerId](SqliteConnection &c) {
        return firstRow<RoomMember>(c, "SELECT * FROM room_members WHERE room_id = ? AND peer_id = ? LIMIT 1",
                                    {roomId, peerId});
    });
    co_return co_await job;
}

// Reading the old status and writing the row share one transaction, so no other write can slip
// between them and spoil the decision whether this is a join. The signals follow only after the
// transaction has succeeded.
QCoro::Task<void> AppDatabase::upsertMember(RoomMembersCompanion member)
{
    QPointer<AppDatabase> self(this);
    const QString roomId = member.roomId.valueOr(QString());
    const QString peerId = member.peerId.valueOr(QString());
    auto db = co_await ensureOpen();
    auto job = db->transaction([member, roomId, peerId](SqliteConnection &c) {
        std::optional<MemberStatus> existing;
        c.query("SELECT member_status FROM room_members WHERE room_id = ? AND peer_id = ?", {roomId, peerId},
                [&](const SqlRow &row) { existing = memberStatusFromSql(row.text("member_status")); });
        // A companion without a status keeps the stored one, so changing just the alias of a
        // removed member is not taken for a return.
        const auto newStatus = member.memberStatus.present() ? std::optional(member.memberStatus.value()) : existing;
        // A first row counts as a join, and so does a change from Removed to another status. A
        // change between two other statuses does not.
        const bool counts = !existing
            || (*existing == MemberStatus::Removed && newStatus != MemberStatus::Removed);
        const auto s = upsertStatement("room_members", member.insertMap(), member.updateMap(),
                                       {"room_id", "peer_id"});
        c.execute(s.sql, s.args);
        return counts;
    });
    const bool joined = co_await job;
    if (!self)
        co_return;
    notify(channels::members, roomId);
    Q_EMIT membersTouched(roomId, peerId);
    if (!joined || m_announcementsClosed)
        co_return;
    // The key limits the announcement to one per room and peer until removeMember() takes it out.
    // The set lives in memory, so it starts empty with each database object.
    const QString key = roomId + u'/' + peerId;
    if (m_joinedMemberKeys.contains(key))
        co_return;
    // Inserted before the signal, so a slot that writes the same member again does not announce it
    // twice.
    m_joinedMemberKeys.insert(key);
    Q_EMIT onMemberJoined(RoomMemberEvent{roomId, peerId, member.alias.valueOr(QString())});
}

QCoro::Task<void> AppDatabase::updateMemberStatus(QString roomId, QString peerId, MemberStatus status)
{
    QPointer<AppDatabase> self(this);
    // The time of the change is stored as well; removeMember() leaves last_seen_at as it was.
    std::vector<SqlValue> args{enumName(status), QDateTime::currentMSecsSinceEpoch(), roomId, peerId};
    co_await writeAndNotify(channels::members, roomId,
                            "UPDATE room_members SET member_status = ?, last_seen_at = ? WHERE room_id = ? AND peer_id = ?",
                            std::move(args));
    if (self)
        Q_EMIT membersTouched(roomId, peerId);
}

// Removal only marks the row. getMembers() still returns it with the status Removed, while the
// member count of a room leaves it out.
QCoro::Task<void> AppDatabase::removeMember(QString roomId, QString peerId)
{
    QPointer<AppDatabase> self(this);
    std::vector<SqlValue> args{enumName(MemberStatus::Removed), roomId, peerId};
    co_await writeAndNotify(channels::members, roomId, "UPDATE room_members SET member_status = ? WHERE room_id = ? AND peer_id = ?",
                          std::move(args));
    if (!self)
        co_return;
    Q_EMIT membersTouched(roomId, peerId);
    // A later return of the member is a join again.
    m_joinedMemberKeys.remove(roomId + u'/' + peerId);
}

QCoro::Task<MembersChange> AppDatabase::loadMembersChange(QString roomId, KeysTouched touched)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId, touched = std::move(touched)](SqliteConnection &c) {
        MembersChange change;
        change.whole = touched.whole();
        // The rowid travels with each member as its position, so a load of a few touched members
        // still tells where each belongs in the full order.
        const auto add = [&](const SqlRow &row) {
            change.members.push_back({RoomMember::fromMap(row), row.integer("member_order")});
        };
        if (change.whole) {
            c.query("SELECT rowid AS member_order, * FROM room_members WHERE room_id = ? ORDER BY rowid", {roomId},
                    add);
            return change;
        }
        c.query("SELECT rowid AS member_order, * FROM room_members WHERE room_id = ? "
                "AND peer_id IN (SELECT value FROM json_each(?)) ORDER BY rowid",
                {roomId, jsonKeys(touched.keys)}, add);
        // Only peers without any row are gone. A removed member still has its row and comes back
        // among the members with that status, unlike a left or deleted room in loadRoomsChange().
        change.gone = missingKeys(touched.keys, change.members, [](const OrderedMember &row) { return row.member.peerId; });
        return change;
    });
    co_return co_await job;
}

// Cursors

QCoro::Task<std::optional<RoomCursor>> AppDatabase::getCursor(QString roomId)
{
    auto db = co_await ensureOpen();
    auto job = db->run([roomId](SqliteConnection &c) {
        return firstRow<RoomCursor>(c, "SELECT * FROM room_cursors WHERE room_id = ? LIMIT 1", {roomId});
    });
    co_return co_await job;
}

void writeCursor(SqliteConnection &c, const RoomCursorsCompanion &cursor)
{
    // Only the values are bound, not the column names, so insertMap() must give exactly the five
    // columns of the statement in the same order.
    std::vector<SqlValue> args;
    for (auto &[column, value] : cursor.insertMap())
        args.push_back(std::move(value));
    // A cursor only moves forward: a higher epoch, or the same epoch and a number as high.
    c.execute("INSERT INTO room_cursors (room_id, owner_peer_id, owner_epoch, last_room_seq, last_event_id) "
              "VALUES (?, ?, ?, ?, ?) ON CONFLICT(room_id) DO UPDATE SET "
              "owner_peer_id = excluded.owner_peer_id, owner_epoch = excluded.owner_epoch, "
              "last_room_seq = excluded.last_room_seq, last_event_id = excluded.last_event_id "
              "WHERE excluded.owner_epoch > room_cursors.owner_epoch OR "
              "(excluded.owner_epoch = room_cursors.owner_epoch AND "
              "excluded.last_room_seq >= room_cursors.last_room_seq)",
              args);
}

// Returns true when the number is already covered or is the next one, and false when something may
// be missing in between. With 10 stored in the same epoch, 11 is written, 9 returns true without a
// write, and 12 returns false.
bool writeNextCursor(SqliteConnection &c, const RoomCursorsCompanion &cursor)
{
    const qint64 epoch = cursor.ownerEpoch.valueOr(1);
    const qint64 seq = cursor.lastRoomSeq.valueOr(0);
    std::optional<std::pair<qint64, qint64>> stored;
    c.query("SELECT owner_epoch, last_room_seq FROM room_cursors WHERE room_id = ?", {cursor.roomId.valueOr(QString())},
            [&](const SqlRow &row) { stored.emplace(row.integer("owner_epoch", 1), row.integer("last_room_seq")); });
    // Another epoch numbers anew: only a catch-up can tell what lies below.
    if (stored && stored->first != epoch)
        return false;
    // Without a stored cursor counting starts at 0, whatever the epoch: 0 and 1 are accepted, 2 is
    // already a gap.
    const qint64 at = stored ? stored->second : 0;
    if (seq > at + 1)
        return false;
    // The second condition lets a first cursor with number 0 create its row, though it is not
    // above 0.
    if (seq > at || !stored)
        writeCursor(c, cursor);
    return true;
}

// Stores the cursor without checking for gaps; one that lies behind is ignored silently. Neither
// cursor write notifies a channel.
QCoro::Task<void> AppDatabase::upsertCursor(RoomCursorsCompanion cursor)
{
    auto db = co_await ensureOpen();
    auto job = db->run([cursor = std::move(cursor)](SqliteConnection &c) { writeCursor(c, cursor); });
    co_await job;
}

QCoro::Task<bool> AppDatabase::advanceCursor(RoomCursorsCompanion cursor)
{
    auto db = co_await ensureOpen();
    auto job = db->run([cursor = std::move(cursor)](SqliteConnection &c) { return writeNextCursor(c, cursor); });
    co_return co_await job;
}

// Watch streams

std::unique_ptr<RoomsWatch> AppDatabase::watchRoomsWithOwnerStatus(QString localPeerId)
{
    // Member changes matter here too, because the owner's presence and the member count are read
    // from the member rows.
    return std::make_unique<RoomsWatch>(channelLookup(), QStringList{channels::rooms, channels::members},
                                        QString(), [db = QPointer<AppDatabase>(this), localPeerId]() {
                                            // The caller owns the watch and may keep it longer
                                            // than the database, so each load checks first and
                                            // fails with an error instead of using a dead object.
                                            if (!db)
                                                throw StateError(u"The room store is gone"_s);
                                            return db->getRoomsWithOwnerStatus(localPeerId);
                                        });
}

std::unique_ptr<RoomsChangeWatch> AppDatabase::watchRoomsWithOwnerStatusChanges(QString localPeerId)
{
    return std::make_unique<RoomsChangeWatch>(
        channelLookup(), QStringList{channels::rooms, channels::members}, QString(),
        [db = QPointer<AppDatabase>(this), localPeerId](KeysTouched touched) {
            if (!db)
                throw StateError(u"The room store is gone"_s);
            // The touched keys are room ids here, matching what the channels are notified with.
            return db->loadRoomsChange(localPeerId, std::move(touched));
        },
        true);
}

std::unique_ptr<MembersChangeWatch> AppDatabase::watchMemberChanges(QString roomId)
{
    auto watch = std::make_unique<MembersChangeWatch>(
        channelLookup(), QStringList{channels::members}, roomId,
        [db = QPointer<AppDatabase>(this), roomId](KeysTouched touched) {
            if (!db)
                throw StateError(u"The room store is gone"_s);
            return db->loadMembersChange(roomId, std::move(touched));
        },
        false);
    // The members channel carries room ids, so the touched peer reaches the watch through this
    // signal, filtered to its own room. The watch is also the connection's context: destroying it
    // disconnects the lambda, which holds a plain pointer to it.
    connect(this, &AppDatabase::membersTouched, watch.get(),
            [w = watch.get(), roomId](const QString &room, const QString &peerId) {
                if (room == roomId)
                    w->take(peerId);
            });
    return watch;
}

std::unique_ptr<MembersWatch> AppDatabase::watchMembers(QString roomId)
{
    // Reloads the full member list, removed members included, where watchMemberChanges() can load
    // just the touched ones.
    return std::make_unique<MembersWatch>(channelLookup(), QStringList{channels::members}, roomId,
                                          [db = QPointer<AppDatabase>(this), roomId]() {
                                              if (!db)
                                                  throw StateError(u"The room store is gone"_s);
                                              return db->getMembers(roomId);
                                          });
}

std::unique_ptr<TimelineWatch> AppDatabase::watchRoomTimeline(QString roomId)
{
    // The loader takes no keys, so a load reads the room's timeline anew, whichever of the three
    // channels caused it.
    return std::make_unique<TimelineWatch>(
        channelLookup(), QStringList{channels::messages, channels::members, channels::attachments}, roomId,
        [db = QPointer<AppDatabase>(this), roomId]() {
            if (!db)
                throw StateError(u"The room store is gone"_s);
            return db->loadRoomTimeline(roomId);
        });
}

std::unique_ptr<TimelineChangeWatch> AppDatabase::watchRoomTimelineChanges(QString roomId)
{
    auto watch = std::make_unique<TimelineChangeWatch>(
        channelLookup(), roomId, [db = QPointer<AppDatabase>(this), roomId](RoomRowsTouched touched) {
            if (!db)
                throw StateError(u"The room store is gone"_s);
            return db->loadTimelineChange(roomId, std::move(touched));
        });
    // No room filter stands in between, unlike for members, so take() also receives touches of
    // other rooms.
    connect(this, &AppDatabase::rowsTouched, watch.get(), &TimelineChangeWatch::take);
    return watch;
}


} // namespace varnesk
