#include "db/appdatabase.h"
#include "db/roomstorefixture.h"
#include "db/sqlitedatabase.h"
#include "models/device.h"
#include "support/tempenv.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

const QString room = u"r1"_s;

RoomMessagesCompanion message(const QString &id, qint64 seq, MessageSendState state, qint64 clientTime,
                              const QString &roomId = room)
{
    auto m = RoomMessagesCompanion::insert(roomId, id, seq, u"peer-a"_s, clientTime);
    m.sendState = state;
    return m;
}

MessageSendState stateByLetter(QChar c)
{
    return c == u'c' ? MessageSendState::Committed
        : c == u'f'  ? MessageSendState::Failed
                     : MessageSendState::Sending;
}

QString ids(const QList<RoomMessage> &messages)
{
    QStringList out;
    for (const auto &m : messages)
        out << m.messageId;
    return out.join(u',');
}

QString seqs(const QList<RoomMessage> &messages)
{
    QStringList out;
    for (const auto &m : messages)
        out << m.messageId + u':' + QString::number(m.roomSeq) + u':' + enumName(m.sendState);
    return out.join(u',');
}

} // namespace

class TestRoomStoreOperations : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> m_env;
    std::unique_ptr<AppDatabase> m_db;

    AppDatabase &db() { return *m_db; }
    QString filePath() const { return QDir(m_env->path()).filePath(AppDatabase::fileName); }

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    void init()
    {
        m_env = std::make_unique<TempEnv>();
        m_db = std::make_unique<AppDatabase>(m_env->path());
        sync(db().upsertRoom(RoomsCompanion::insert(room, u"peer-a"_s, 1000, LocalRole::Owner)));
    }

    void cleanup()
    {
        sync(db().close());
        m_db.reset();
        m_env.reset();
    }

    void provisionalNumbers()
    {
        QCOMPARE(sync(db().insertOptimisticMessage(room, u"a"_s, u"me"_s, 1, MessageKind::Text, u"x"_s)), -1);
        QCOMPARE(sync(db().insertOptimisticMessage(room, u"b"_s, u"me"_s, 2, MessageKind::Text, u"y"_s)), -2);
        // -2 becomes final while -1 is still on its way: the lowest negative is -1 again.
        sync(db().updateMessageState(room, u"b"_s, MessageSendState::Committed, 7));
        QCOMPARE(sync(db().insertOptimisticMessage(room, u"c"_s, u"me"_s, 3, MessageKind::Text, u"z"_s)), -2);
        // Another room counts on its own.
        QCOMPARE(sync(db().insertOptimisticMessage(u"r2"_s, u"a"_s, u"me"_s, 1, MessageKind::Text, {})), -1);
        // A gap: -1 and -3 give -4.
        sync(db().insertMessageIfAbsent(message(u"g1"_s, -1, MessageSendState::Sending, 1, u"r3"_s)));
        sync(db().insertMessageIfAbsent(message(u"g3"_s, -3, MessageSendState::Sending, 1, u"r3"_s)));
        QCOMPARE(sync(db().insertOptimisticMessage(u"r3"_s, u"n"_s, u"me"_s, 1, MessageKind::Text, {})), -4);

        const auto stored = sync(db().getMessage(room, u"a"_s));
        QVERIFY(stored);
        QCOMPARE(stored->sendState, MessageSendState::Sending);
        QCOMPARE(stored->body, u"x"_s);
        QVERIFY_THROWS_EXCEPTION(SqliteException,
                                 sync(db().insertOptimisticMessage(room, u"a"_s, u"me"_s, 9, MessageKind::Text, {})));
    }

    void commitOnce()
    {
        QSignalSpy committed(&db(), &AppDatabase::onMessageCommitted);
        QCOMPARE(sync(db().insertOptimisticMessage(room, u"m1"_s, u"me"_s, 10, MessageKind::Text, u"hi"_s)), -1);
        auto event = message(u"m1"_s, 5, MessageSendState::Committed, 10);
        event.body = u"hi"_s;
        event.committedAt = std::optional<qint64>(12345);

        auto watch = db().watchRoomTimeline(room);
        QSignalSpy loaded(watch.get(), &WatchStreamBase::loaded);
        watch->listen();
        QVERIFY(loaded.wait());

        // Paused, a watch only notes notifications; resuming shows whether one came.
        watch->pause();
        QCOMPARE(sync(db().insertMessageIfAbsent(event)), false);
        watch->resume();
        QVERIFY(watch->isLoading());
        QCOMPARE(committed.size(), 1);
        QCOMPARE(committed[0][0].value<RoomMessage>().toString(),
                 (RoomMessage{room, u"m1"_s, 5, u"peer-a"_s, 10, MessageKind::Text, u"hi"_s,
                              MessageSendState::Committed})
                     .toString());
        QCOMPARE(seqs(sync(db().getMessagesAfter(room, -1))), u"m1:5:committed"_s);
        auto c = openFile(filePath());
        QCOMPARE(c->queryInteger("SELECT committed_at FROM room_messages WHERE message_id = 'm1'"), 12345);
        QTRY_VERIFY(!watch->isLoading());

        // The same event again: nothing changes, nothing is announced, no watch reloads.
        watch->pause();
        QCOMPARE(sync(db().insertMessageIfAbsent(event)), false);
        watch->resume();
        QVERIFY(!watch->isLoading());
        QCOMPARE(committed.size(), 1);

        // A message seen first as committed is inserted and announced once.
        QCOMPARE(sync(db().insertMessageIfAbsent(message(u"m2"_s, 6, MessageSendState::Committed, 11))), true);
        QCOMPARE(sync(db().insertMessageIfAbsent(message(u"m2"_s, 6, MessageSendState::Committed, 11))), false);
        QCOMPARE(committed.size(), 2);
    }

    void commitFreesTheNumber()
    {
        // m2 holds 5 provisionally: it moves to a new provisional number when m1 takes 5.
        sync(db().insertMessageIfAbsent(message(u"m2"_s, 5, MessageSendState::Failed, 1)));
        sync(db().insertMessageIfAbsent(message(u"m3"_s, -1, MessageSendState::Sending, 2)));
        QVERIFY(sync(db().insertMessageIfAbsent(message(u"m1"_s, 5, MessageSendState::Committed, 3))));
        QCOMPARE(sync(db().getMessage(room, u"m2"_s))->roomSeq, -2);

        // A committed holder stays, and the commit fails without announcing anything.
        QSignalSpy committed(&db(), &AppDatabase::onMessageCommitted);
        QVERIFY_THROWS_EXCEPTION(SqliteException,
                                 sync(db().insertMessageIfAbsent(message(u"m4"_s, 5, MessageSendState::Committed, 4))));
        QVERIFY(!sync(db().getMessage(room, u"m4"_s)));
        QCOMPARE(committed.size(), 0);
        QVERIFY_THROWS_EXCEPTION(SqliteException,
                                 sync(db().updateMessageState(room, u"m3"_s, MessageSendState::Committed, 5)));
        QCOMPARE(sync(db().getMessage(room, u"m3"_s))->roomSeq, -1);

        // Committed without a number keeps the provisional one and announces nothing.
        sync(db().updateMessageState(room, u"m3"_s, MessageSendState::Committed));
        QCOMPARE(seqs({*sync(db().getMessage(room, u"m3"_s))}), u"m3:-1:committed"_s);
        QCOMPARE(committed.size(), 0);
    }

    void committedRowIsFinal()
    {
        // The owner's event commits the row; a late answer of the post must not undo that.
        QCOMPARE(sync(db().insertOptimisticMessage(room, u"m"_s, u"me"_s, 1, MessageKind::Text, u"x"_s)), -1);
        sync(db().insertMessageIfAbsent(message(u"m"_s, 4, MessageSendState::Committed, 1)));
        QCOMPARE(seqs({*sync(db().getMessage(room, u"m"_s))}), u"m:4:committed"_s);
        sync(db().updateMessageState(room, u"m"_s, MessageSendState::Failed));
        sync(db().updateMessageState(room, u"m"_s, MessageSendState::Sending));
        sync(db().updateMessageState(room, u"m"_s, MessageSendState::Committed, 9));
        QCOMPARE(seqs({*sync(db().getMessage(room, u"m"_s))}), u"m:4:committed"_s);
    }

    void timelineOrder_data()
    {
        QTest::addColumn<QStringList>("rows"); // id:seq:state letter:client time
        QTest::addColumn<QString>("order");
        QTest::newRow("committed by number")
            << QStringList{u"a:2:c:10"_s, u"b:1:c:20"_s, u"c:3:c:5"_s} << u"b,a,c"_s;
        QTest::newRow("failed after the last row written before it")
            << QStringList{u"a:1:c:10"_s, u"b:2:c:30"_s, u"f:-1:f:20"_s} << u"a,f,b"_s;
        QTest::newRow("failed older than every row stands first")
            << QStringList{u"a:1:c:10"_s, u"f:-1:f:5"_s} << u"f,a"_s;
        QTest::newRow("failed at equal time goes after")
            << QStringList{u"a:1:c:10"_s, u"b:2:c:20"_s, u"f:-1:f:10"_s} << u"a,f,b"_s;
        QTest::newRow("sending last, by client time")
            << QStringList{u"s2:-1:s:50"_s, u"s1:-2:s:40"_s, u"a:1:c:60"_s} << u"a,s1,s2"_s;
        QTest::newRow("failed rows placed earlier count")
            << QStringList{u"a:1:c:10"_s, u"b:2:c:40"_s, u"f2:-1:f:30"_s, u"f1:-2:f:20"_s, u"s:-3:s:1"_s}
            << u"a,f1,f2,b,s"_s;
        QTest::newRow("failed with a positive number placed by time")
            << QStringList{u"a:1:c:10"_s, u"b:3:c:30"_s, u"f:2:f:35"_s} << u"a,b,f"_s;
    }

    void timelineOrder()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, order);
        for (const QString &row : rows) {
            const auto parts = row.split(u':');
            sync(db().insertMessageIfAbsent(
                message(parts[0], parts[1].toLongLong(), stateByLetter(parts[2][0]), parts[3].toLongLong())));
        }
        QCOMPARE(ids(sync(db().getMessagesAfter(room, -1))), order);
    }

    void messagesAfterANumber_data()
    {
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("ids");
        QTest::newRow("0: numbered rows only") << qint64(0) << u"a,b,c,d"_s;
        QTest::newRow("3: rows 4 and up") << qint64(3) << u"c,d"_s;
        QTest::newRow("past the end") << qint64(9) << QString();
    }

    void messagesAfterANumber()
    {
        QFETCH(qint64, after);
        QFETCH(QString, ids);
        for (const auto &[id, seq] : std::vector<std::pair<QString, qint64>>{
                 {u"d"_s, 6}, {u"a"_s, 1}, {u"p"_s, -1}, {u"c"_s, 4}, {u"b"_s, 3}})
            sync(db().insertMessageIfAbsent(message(id, seq, MessageSendState::Committed, 1)));
        QCOMPARE(::ids(sync(db().getMessagesAfter(room, after))), ids);
        QCOMPARE(sync(db().getLatestMessageSeq(room)), 6);
        QCOMPARE(sync(db().getLatestMessageSeq(u"empty"_s)), 0);
    }

    void clearRoomKeepsItsLatestNumber()
    {
        sync(db().updateRoomLatestSeq(room, 10));
        sync(db().incrementUnread(room));
        sync(db().insertMessageIfAbsent(message(u"m12"_s, 12, MessageSendState::Committed, 1)));
        sync(db().upsertAttachment(RoomAttachmentsCompanion::insert(room, u"a1"_s, u"m12"_s, u"f.txt"_s, 3, u"h"_s)));
        sync(db().insertMessageIfAbsent(message(u"other"_s, 20, MessageSendState::Committed, 1, u"r2"_s)));
        sync(db().upsertCursor([] {
            auto c = RoomCursorsCompanion::insert(room, u"peer-a"_s);
            c.lastRoomSeq = 12;
            return c;
        }()));

        sync(db().clearMessagesLocally(room));
        const auto cleared = sync(db().getRoom(room));
        QCOMPARE(cleared->latestSeq, 12);
        QCOMPARE(cleared->unreadCount, 0);
        QCOMPARE(sync(db().getMessagesAfter(room, -1)).size(), 0);
        QCOMPARE(sync(db().getAttachmentsForRoom(room)).size(), 0);
        QCOMPARE(sync(db().getMessagesAfter(u"r2"_s, -1)).size(), 1);
        QCOMPARE(sync(db().getCursor(room))->lastRoomSeq, 12);
    }

    void deleteOneMessage()
    {
        sync(db().insertMessageIfAbsent(message(u"m1"_s, 1, MessageSendState::Committed, 1)));
        sync(db().insertMessageIfAbsent(message(u"m2"_s, 2, MessageSendState::Committed, 2)));
        sync(db().upsertAttachment(RoomAttachmentsCompanion::insert(room, u"a1"_s, u"m1"_s, u"a.txt"_s, 3, u"h"_s)));
        sync(db().upsertAttachment(RoomAttachmentsCompanion::insert(room, u"a2"_s, u"m2"_s, u"b.txt"_s, 3, u"h"_s)));
        sync(db().deleteMessageLocally(room, u"m1"_s));
        QCOMPARE(ids(sync(db().getMessagesAfter(room, -1))), u"m2"_s);
        const auto left = sync(db().getAttachmentsForRoom(room));
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].attachmentId, u"a2"_s);
    }

    // What a restart finds: uploads that were running have failed, and so have their messages.
    void staleUploadsFailAtStart()
    {
        sync(db().insertOptimisticMessage(room, u"up"_s, u"me"_s, 1, MessageKind::Files, {}));
        sync(db().insertMessageIfAbsent(message(u"done"_s, 1, MessageSendState::Committed, 1)));
        auto uploading = [](const QString &id, const QString &messageId) {
            auto a = RoomAttachmentsCompanion::insert(room, id, messageId, id + u".bin"_s, 5, u"h"_s);
            a.transferState = AttachmentTransferState::Uploading;
            return a;
        };
        sync(db().upsertAttachment(uploading(u"a-up"_s, u"up"_s)));
        sync(db().upsertAttachment(uploading(u"a-done"_s, u"done"_s)));
        sync(db().upsertAttachment(RoomAttachmentsCompanion::insert(room, u"a-wait"_s, u"up"_s, u"w.bin"_s, 5, u"h"_s)));
        sync(db().close());

        m_db = std::make_unique<AppDatabase>(m_env->path());
        sync(db().failStaleUploads());
        QCOMPARE(sync(db().getAttachment(room, u"a-up"_s))->transferState, AttachmentTransferState::Failed);
        QCOMPARE(sync(db().getAttachment(room, u"a-done"_s))->transferState, AttachmentTransferState::Failed);
        QCOMPARE(sync(db().getAttachment(room, u"a-wait"_s))->transferState, AttachmentTransferState::Pending);
        QCOMPARE(sync(db().getMessage(room, u"up"_s))->sendState, MessageSendState::Failed);
        QCOMPARE(sync(db().getMessage(room, u"done"_s))->sendState, MessageSendState::Committed);
    }

    void roomUpsertKeepsUnspecifiedColumns()
    {
        auto first = RoomsCompanion::insert(room, u"peer-a"_s, 1000, LocalRole::Owner);
        first.name = u"Den"_s;
        first.ownerAlias = std::optional<QString>(u"Ann"_s);
        first.latestSeq = 4;
        sync(db().upsertRoom(first));
        sync(db().incrementUnread(room));
        sync(db().incrementUnread(room));
        QCOMPARE(sync(db().getRoom(room))->unreadCount, 2);

        auto second = RoomsCompanion::insert(room, u"peer-a"_s, 1000, LocalRole::Owner);
        second.name = u"Attic"_s;
        sync(db().upsertRoom(second));
        const auto stored = sync(db().getRoom(room));
        QCOMPARE(stored->name, u"Attic"_s);
        QCOMPARE(stored->ownerAlias, u"Ann"_s);
        QCOMPARE(stored->latestSeq, 4);
        QCOMPARE(stored->localRole, LocalRole::Owner);
        QCOMPARE(stored->unreadCount, 0);
        QCOMPARE(sync(db().getAllRooms()).size(), 1);

        // A new row without a required column is refused by the database.
        auto broken = RoomsCompanion();
        broken.roomId = u"r9"_s;
        QVERIFY_THROWS_EXCEPTION(SqliteException, sync(db().upsertRoom(broken)));
    }

    void memberUpsertKeepsStatus()
    {
        auto member = RoomMembersCompanion::insert(room, u"p1"_s, MemberRole::Member, 5);
        member.alias = u"Bo"_s;
        sync(db().upsertMember(member));
        QCOMPARE(sync(db().getMembers(room))[0].memberStatus, MemberStatus::Offline);
        sync(db().updateMemberStatus(room, u"p1"_s, MemberStatus::Online));
        member.alias = u"Bob"_s;
        sync(db().upsertMember(member));
        const auto stored = sync(db().getMembers(room))[0];
        QCOMPARE(stored.alias, u"Bob"_s);
        QCOMPARE(stored.memberStatus, MemberStatus::Online);
    }

    void attachmentUpsertKeepsPaths()
    {
        auto a = RoomAttachmentsCompanion::insert(room, u"a1"_s, u"m1"_s, u"b.png"_s, 10, u""_s);
        a.localPath = std::optional<QString>(u"/downloads/b.png"_s);
        a.mime = u"image/png"_s;
        sync(db().upsertAttachment(a));
        auto again = RoomAttachmentsCompanion::insert(room, u"a1"_s, u"m1"_s, u"b.png"_s, 10, u"abc"_s);
        again.transferState = AttachmentTransferState::Ready;
        sync(db().upsertAttachment(again));
        auto stored = *sync(db().getAttachment(room, u"a1"_s));
        QCOMPARE(stored.localPath, u"/downloads/b.png"_s);
        QCOMPARE(stored.mime, u"image/png"_s);
        QCOMPARE(stored.sha256, u"abc"_s);
        QCOMPARE(stored.transferState, AttachmentTransferState::Ready);

        sync(db().updateAttachmentState(room, u"a1"_s, AttachmentTransferState::Failed, std::nullopt,
                                        u"/cache/b.png"_s));
        sync(db().updateAttachmentSha256(room, u"a1"_s, u"def"_s, 1500));
        stored = *sync(db().getAttachment(room, u"a1"_s));
        QCOMPARE(stored.toString(),
                 u"RoomAttachment(roomId: r1, attachmentId: a1, messageId: m1, fileName: b.png, mime: image/png, "
                 "size: 10, sha256: def, ownerCachePath: /cache/b.png, localPath: /downloads/b.png, "
                 "transferState: failed, durationMs: 1500)"_s);
        sync(db().upsertAttachment(RoomAttachmentsCompanion::insert(room, u"a0"_s, u"m1"_s, u"a.png"_s, 1, u"h"_s)));
        sync(db().upsertAttachment(RoomAttachmentsCompanion::insert(room, u"z"_s, u"m2"_s, u"0.png"_s, 1, u"h"_s)));
        QStringList names;
        for (const auto &row : sync(db().getAttachmentsForMessage(room, u"m1"_s)))
            names << row.fileName;
        QCOMPARE(names, (QStringList{u"a.png"_s, u"b.png"_s}));
    }

    void joinedMemberEvents_data()
    {
        QTest::addColumn<QStringList>("steps"); // "upsert:<status or ->" or "remove"
        QTest::addColumn<int>("events");
        QTest::newRow("new member") << QStringList{u"upsert:-"_s} << 1;
        QTest::newRow("written again") << QStringList{u"upsert:-"_s, u"upsert:online"_s, u"upsert:-"_s} << 1;
        QTest::newRow("removed then back online")
            << QStringList{u"upsert:online"_s, u"remove"_s, u"upsert:online"_s} << 2;
        QTest::newRow("removed then written removed")
            << QStringList{u"upsert:online"_s, u"remove"_s, u"upsert:removed"_s} << 1;
        // Only removeMember forgets that the member was announced.
        QTest::newRow("status update is no leave")
            << QStringList{u"upsert:-"_s, u"status:removed"_s, u"upsert:online"_s} << 1;
    }

    void joinedMemberEvents()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, events);
        QSignalSpy joined(&db(), &AppDatabase::onMemberJoined);
        for (const QString &step : steps) {
            if (step == u"remove"_s) {
                sync(db().removeMember(room, u"p1"_s));
            } else if (step.startsWith(u"status:"_s)) {
                sync(db().updateMemberStatus(room, u"p1"_s, memberStatusFromSql(step.mid(7))));
            } else {
                auto m = RoomMembersCompanion::insert(room, u"p1"_s, MemberRole::Member, 5);
                m.alias = u"Bo"_s;
                if (step != u"upsert:-"_s)
                    m.memberStatus = memberStatusFromSql(step.mid(7));
                sync(db().upsertMember(m));
            }
        }
        QCOMPARE(joined.size(), events);
        QCOMPARE(joined[0][0].value<RoomMemberEvent>(), (RoomMemberEvent{room, u"p1"_s, u"Bo"_s}));
    }

    void concurrentJoinsAnnounceOnce()
    {
        QSignalSpy joined(&db(), &AppDatabase::onMemberJoined);
        auto first = db().upsertMember(RoomMembersCompanion::insert(room, u"p2"_s, MemberRole::Member, 1));
        auto second = db().upsertMember(RoomMembersCompanion::insert(room, u"p2"_s, MemberRole::Member, 2));
        sync(std::move(first));
        sync(std::move(second));
        QCOMPARE(joined.size(), 1);
        QCOMPARE(joined[0][0].value<RoomMemberEvent>().alias, QString());
    }

    void latestSeqNeverDecreases()
    {
        sync(db().updateRoomLatestSeq(room, 8));
        sync(db().updateRoomLatestSeq(room, 3));
        QCOMPARE(sync(db().getRoom(room))->latestSeq, 8);
        sync(db().updateRoomLatestSeq(u"missing"_s, 3)); // no row: nothing, no error
    }

    void cursorMovesForwardOnly_data()
    {
        QTest::addColumn<qint64>("epoch");
        QTest::addColumn<qint64>("seq");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("same epoch, lower") << qint64(2) << qint64(5) << qint64(10);
        QTest::newRow("same epoch, equal") << qint64(2) << qint64(10) << qint64(10);
        QTest::newRow("same epoch, higher") << qint64(2) << qint64(11) << qint64(11);
        QTest::newRow("higher epoch, lower") << qint64(3) << qint64(1) << qint64(1);
        QTest::newRow("lower epoch, higher") << qint64(1) << qint64(50) << qint64(10);
    }

    void cursorMovesForwardOnly()
    {
        QFETCH(qint64, epoch);
        QFETCH(qint64, seq);
        QFETCH(qint64, stored);
        QVERIFY(!sync(db().getCursor(room)));
        auto cursor = RoomCursorsCompanion::insert(room, u"peer-a"_s);
        cursor.ownerEpoch = 2;
        cursor.lastRoomSeq = 10;
        sync(db().upsertCursor(cursor));
        cursor.ownerEpoch = epoch;
        cursor.lastRoomSeq = seq;
        sync(db().upsertCursor(cursor));
        QCOMPARE(sync(db().getCursor(room))->lastRoomSeq, stored);
    }

    void roomsWithOwnerStatus()
    {
        const auto add = [&](const QString &id, const QString &owner, qint64 created, RoomStatus status) {
            auto r = RoomsCompanion::insert(id, owner, created, owner == u"me"_s ? LocalRole::Owner : LocalRole::Member);
            r.status = status;
            sync(db().upsertRoom(r));
        };
        add(u"joined-late"_s, u"peer-b"_s, 50, RoomStatus::Active);
        add(u"joined-early"_s, u"peer-c"_s, 20, RoomStatus::Active);
        add(u"mine"_s, u"me"_s, 90, RoomStatus::Active);
        add(u"gone"_s, u"peer-b"_s, 10, RoomStatus::Left);
        const auto member = [&](const QString &roomId, const QString &peer, MemberStatus status) {
            auto m = RoomMembersCompanion::insert(roomId, peer, MemberRole::Member, 1);
            m.memberStatus = status;
            sync(db().upsertMember(m));
        };
        member(u"joined-late"_s, u"peer-b"_s, MemberStatus::Online);
        member(u"joined-late"_s, u"me"_s, MemberStatus::Online);
        member(u"joined-late"_s, u"peer-x"_s, MemberStatus::Removed);
        member(u"joined-early"_s, u"me"_s, MemberStatus::Offline);

        QStringList got;
        for (const auto &r : sync(db().getRoomsWithOwnerStatus(u"me"_s)))
            got << r.room.roomId + u':' + recordText(r.ownerOnline) + u':' + QString::number(r.memberCount);
        // Own rooms first, then by creation; an owner without a member row is offline; left rooms are out.
        QCOMPARE(got, (QStringList{u"mine:true:0"_s, u"joined-early:false:1"_s, u"joined-late:true:2"_s,
                                   u"r1:false:0"_s}));

        QStringList owned;
        for (const auto &r : sync(db().getOwnedActiveRooms(u"peer-b"_s)))
            owned << r.roomId;
        QCOMPARE(owned, QStringList{u"joined-late"_s});
        QCOMPARE(sync(db().getEarliestOwnedActiveRoom(u"me"_s))->roomId, u"mine"_s);
        QVERIFY(!sync(db().getEarliestOwnedActiveRoom(u"nobody"_s)));
    }

    void ownerEndpointAndHttpsColumn_data()
    {
        QTest::addColumn<QString>("stored"); // what the column holds
        QTest::addColumn<QString>("reads");
        QTest::newRow("0") << u"0"_s << u"false"_s;
        QTest::newRow("1") << u"1"_s << u"true"_s;
        QTest::newRow("NULL") << u"NULL"_s << u"null"_s;
    }

    void ownerEndpointAndHttpsColumn()
    {
        QFETCH(QString, stored);
        QFETCH(QString, reads);
        sync(db().updateRoomOwnerEndpoint(room, u"Ann"_s, true, u"10.0.0.5"_s, 53317));
        auto r = *sync(db().getRoom(room));
        QCOMPARE(r.ownerIp, u"10.0.0.5"_s);
        QCOMPARE(r.ownerPort, 53317);
        QCOMPARE(r.ownerAlias, u"Ann"_s);
        openFile(filePath())->executeScript("UPDATE rooms SET owner_https = " + stored.toStdString());
        r = *sync(db().getRoom(room));
        QCOMPARE(r.ownerHttps ? recordText(*r.ownerHttps) : u"null"_s, reads);
        QVERIFY_THROWS_EXCEPTION(SqliteException, openFile(filePath())->executeScript("UPDATE rooms SET owner_https = 2"));
    }

    void enumFallbacks()
    {
        QCOMPARE(localRoleFromSql(u"admin"_s), LocalRole::Member);
        QCOMPARE(roomStatusFromSql(u"ownerOffline"_s), RoomStatus::OwnerOffline);
        QCOMPARE(roomStatusFromSql(u"Active"_s), RoomStatus::Active);
        QCOMPARE(memberRoleFromSql(u""_s), MemberRole::Member);
        QCOMPARE(memberStatusFromSql(u"away"_s), MemberStatus::Offline);
        QCOMPARE(messageKindFromSql(u"image"_s), MessageKind::Text);
        QCOMPARE(messageSendStateFromSql(u"queued"_s), MessageSendState::Committed);
        QCOMPARE(attachmentTransferStateFromSql(u"done"_s), AttachmentTransferState::Pending);
        openFile(filePath())->executeScript("UPDATE rooms SET status = 'frozen', local_role = 'boss'");
        const auto r = *sync(db().getRoom(room));
        QCOMPARE(r.status, RoomStatus::Active);
        QCOMPARE(r.localRole, LocalRole::Member);
    }

    // The owner's commit of posted messages: "sender/id" posts, each answered alone.
    void postedCommit_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<qint64>("firstSeq"); // 0: none given
        QTest::addColumn<QStringList>("posts");
        QTest::addColumn<QString>("outcomes");
        QTest::addColumn<QString>("stored");

        QTest::newRow("numbered in order") << room << qint64(10) << QStringList{u"a/m1"_s, u"a/m2"_s}
                                           << u"m1:committed:10,m2:committed:11"_s
                                           << u"m1:10:committed,m2:11:committed,held:13:committed"_s;
        QTest::newRow("checks and repeats take no number")
            << room << qint64(10) << QStringList{u"stranger/s1"_s, u"a/m1"_s, u"gone/g1"_s, u"a/m1"_s, u"a/m2"_s}
            << u"s1:notMember,m1:committed:10,g1:notMember,m1:alreadyCommitted,m2:committed:11"_s
            << u"m1:10:committed,m2:11:committed,held:13:committed"_s;
        // m2 would take 13, which a committed row holds: its write alone is undone, and so is
        // the next one's, which wants the same number.
        QTest::newRow("a failed write is undone alone")
            << room << qint64(12) << QStringList{u"a/m1"_s, u"a/m2"_s, u"a/m3"_s}
            << u"m1:committed:12,m2:failed,m3:failed"_s << u"m1:12:committed,held:13:committed"_s;
        QTest::newRow("no such room") << u"r9"_s << qint64(1) << QStringList{u"a/m1"_s}
                                      << u"m1:roomNotFound"_s << u"held:13:committed"_s;
        QTest::newRow("checks only without a number")
            << room << qint64(0) << QStringList{u"a/m1"_s, u"stranger/s1"_s} << u"m1:unnumbered,s1:notMember"_s
            << u"held:13:committed"_s;
    }

    void postedCommit()
    {
        QFETCH(QString, roomId);
        QFETCH(qint64, firstSeq);
        QFETCH(QStringList, posts);
        QFETCH(QString, outcomes);
        QFETCH(QString, stored);

        auto member = RoomMembersCompanion::insert(room, u"a"_s, MemberRole::Member, 1);
        member.memberStatus = MemberStatus::Online;
        sync(db().upsertMember(member));
        auto gone = RoomMembersCompanion::insert(room, u"gone"_s, MemberRole::Member, 1);
        gone.memberStatus = MemberStatus::Removed;
        sync(db().upsertMember(gone));
        QVERIFY(sync(db().insertMessageIfAbsent(message(u"held"_s, 13, MessageSendState::Committed, 1))));

        qint64 latest = sync(db().getRoom(room))->latestSeq;
        QSignalSpy committed(&db(), &AppDatabase::onMessageCommitted);
        QList<RoomMessagesCompanion> rows;
        for (const QString &post : posts) {
            auto row = RoomMessagesCompanion::insert(roomId, post.section(u'/', 1), 0, post.section(u'/', 0, 0), 5);
            row.body = post;
            rows << row;
        }
        const PostedCommitResult result = sync(db().commitPostedMessages(
            roomId, firstSeq > 0 ? std::optional<qint64>(firstSeq) : std::nullopt, rows));
        QCOMPARE(result.room.has_value(), roomId == room);
        QCOMPARE(result.items.size(), posts.size());
        QStringList got;
        QStringList announced;
        for (qsizetype i = 0; i < posts.size(); ++i) {
            const PostedCommitResult::Item &item = result.items[i];
            QString text = posts[i].section(u'/', 1) + u':';
            switch (item.outcome) {
            case PostedCommitResult::Outcome::Committed:
                text += u"committed:"_s + QString::number(item.roomSeq);
                latest = std::max(latest, item.roomSeq);
                announced << posts[i].section(u'/', 1) + u':' + QString::number(item.roomSeq);
                break;
            case PostedCommitResult::Outcome::AlreadyCommitted: text += u"alreadyCommitted"_s; break;
            case PostedCommitResult::Outcome::RoomNotFound: text += u"roomNotFound"_s; break;
            case PostedCommitResult::Outcome::NotMember: text += u"notMember"_s; break;
            case PostedCommitResult::Outcome::Unnumbered: text += u"unnumbered"_s; break;
            case PostedCommitResult::Outcome::Failed:
                QVERIFY(item.error);
                text += u"failed"_s;
                break;
            }
            got << text;
        }
        QCOMPARE(got.join(u','), outcomes);
        QCOMPARE(seqs(sync(db().getMessagesAfter(room, 0))), stored);
        QStringList seen;
        for (const QList<QVariant> &signal : committed)
            seen << signal[0].value<RoomMessage>().messageId + u':' + QString::number(signal[0].value<RoomMessage>().roomSeq);
        QCOMPARE(seen, announced);
        QCOMPARE(sync(db().getRoom(room))->latestSeq, latest);
    }

    // Values travel as bound parameters, so text that looks like SQL is stored as it is.
    void textIsNeverSql()
    {
        const QString odd = u"x'); DROP TABLE rooms; --"_s;
        sync(db().updateRoomOwnerAlias(room, odd));
        QCOMPARE(sync(db().getRoom(room))->ownerAlias, odd);
        QCOMPARE(sync(db().getAllRooms()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRoomStoreOperations)
#include "tst_roomstoreoperations.moc"
