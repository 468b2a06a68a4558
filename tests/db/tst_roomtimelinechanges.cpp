/*
 * Checks how AppDatabase reports row changes in one room and how it stores a batch of committed
 * messages. The first tests listen to a TimelineChangeWatch through Changes, which gathers what
 * each load after the first tells: rows added, changed or removed, attachments, or a reset. The
 * batch tests call applyCommittedMessages() and compare its result and the rowsTouched signal with
 * the tables, read straight from the database file. A Changes object has to exist before the
 * stream is listened to, or the first load goes uncounted and a real change is dropped in its
 * place.
 */
#include "db/appdatabase.h"
#include "db/roomstorefixture.h"
#include "db/sqlitedatabase.h"
#include "db/timelinechangewatch.h"
#include "support/tempenv.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

// Declares the column types used by the data tables. Write, defined further down, is an alias of
// this same std::function, so this declaration covers it.
Q_DECLARE_METATYPE(std::function<QCoro::Task<void>(varnesk::AppDatabase &)>)
Q_DECLARE_METATYPE(QList<varnesk::CommittedMessageWrite>)

namespace {

using Write = std::function<QCoro::Task<void>(AppDatabase &)>;

// Derives the whole row from id and seq: m2 with 2 gets room_seq 2 and the body "text m2". Callers
// that need another send state overwrite it afterwards, as the holder row does.
RoomMessagesCompanion committed(const QString &roomId, const QString &id, qint64 seq)
{
    RoomMessagesCompanion m = RoomMessagesCompanion::insert(roomId, id, seq, u"peer"_s, seq);
    m.body = u"text "_s + id;
    m.sendState = MessageSendState::Committed;
    return m;
}

// Message and cursor come from the same id and seq, so the stored cursor tells which write moved
// it last. For m2 with 2 it reads 2 and em2, the "2|em2" of the data rows.
CommittedMessageWrite catchUpWrite(const QString &id, qint64 seq, QList<RoomAttachmentsCompanion> attachments = {})
{
    CommittedMessageWrite write;
    write.message = committed(u"r1"_s, id, seq);
    write.attachments = std::move(attachments);
    write.cursor = RoomCursorsCompanion::insert(u"r1"_s, u"peer"_s);
    write.cursor.ownerEpoch = 1;
    write.cursor.lastRoomSeq = seq;
    write.cursor.lastEventId = std::optional<QString>(u"e"_s + id);
    return write;
}

// Attachments are built for r1 only, so messageId has to name a message of that room.
RoomAttachmentsCompanion file(const QString &attachmentId, const QString &messageId)
{
    return RoomAttachmentsCompanion::insert(u"r1"_s, attachmentId, messageId, attachmentId + u".txt"_s, 3, u"abc"_s);
}

// Turns a batch task into the Task<void> that Write must return. The task is taken by value, so
// this coroutine's frame owns it until it has finished.
QCoro::Task<void> discard(QCoro::Task<CommittedBatchResult> task)
{
    co_await std::move(task);
}

// QSet iterates in no fixed order, so sets are sorted before comparison. Expected lists must
// therefore be in sorted order too: m3 before m5, even where the batch has m5 first.
QStringList sorted(const QSet<QString> &set)
{
    QStringList out(set.begin(), set.end());
    out.sort();
    return out;
}

// Keeps the order of the rows, which lets callers check the order as well as the content.
QStringList ids(const QList<RoomMessage> &messages)
{
    QStringList out;
    for (const RoomMessage &m : messages)
        out << m.messageId;
    return out;
}

// Every change the watch reports after its first load, which has nothing to read.
struct Changes
{
    // The lambda holds this, so the object must stay at its address and outlive any later load;
    // declare it after the stream. Each value is copied when its signal comes, because value()
    // moves on with the next load. Inside the lambda, this->watch names the member rather than the
    // constructor parameter.
    explicit Changes(TimelineChangeWatch &watch) : watch(watch)
    {
        QObject::connect(&watch, &WatchStreamBase::loaded, [this] {
            if (++loads > 1)
                all << *this->watch.value();
        });
    }
    // True only if the first load came alone and told nothing. Rows stored earlier, such as old
    // from init(), must not show up as added.
    bool listen()
    {
        watch.listen();
        return settle() && loads == 1 && watch.value()->added.isEmpty() && !watch.value()->reset;
    }
    // Waits for idleness without counting loads. It returns true at once when no load is
    // scheduled, so a caller expecting one should check isLoading() first or look at the changes
    // afterwards.
    bool settle()
    {
        return QTest::qWaitFor([&] { return !watch.isLoading(); }, 10000);
    }
    // Joins the added rows of all changes in load order, so a burst compares equal however it was
    // split over loads. A row told twice would appear twice.
    QStringList added() const
    {
        QStringList out;
        for (const auto &c : all)
            out << ids(c.added);
        return out;
    }
    TimelineChangeWatch &watch;
    int loads = 0;
    QList<RoomTimelineChange> all;
};

} // namespace

// The store's change path: what a write changed in a room, read by key.
class TestRoomTimelineChanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> m_env;
    std::unique_ptr<AppDatabase> m_db;

    AppDatabase &db() { return *m_db; }

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    // Each data row starts with the message old at number 1 in r1, carrying attachment a-old. The
    // second room stays empty, ready for writes the r1 stream must ignore.
    void init()
    {
        m_env = std::make_unique<TempEnv>();
        m_db = std::make_unique<AppDatabase>(m_env->path());
        sync(db().upsertRoom(RoomsCompanion::insert(u"r1"_s, u"peer"_s, 1, LocalRole::Member)));
        sync(db().upsertRoom(RoomsCompanion::insert(u"r2"_s, u"peer"_s, 2, LocalRole::Member)));
        sync(db().insertMessageIfAbsent(committed(u"r1"_s, u"old"_s, 1)));
        sync(db().upsertAttachment(file(u"a-old"_s, u"old"_s)));
    }

    void cleanup()
    {
        // m_db is null here after otherRoomsCostNothingAndCloseEnds(), which destroys the store
        // itself.
        if (m_db)
            sync(db().close());
        m_db.reset();
        m_env.reset();
    }

    void reportsWhatAWriteChanged_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<bool>("reset");
        const QStringList none;
        QTest::newRow("new committed message")
            << Write([](AppDatabase &d) -> QCoro::Task<void> { co_await d.insertMessageIfAbsent(committed(u"r1"_s, u"m2"_s, 2)); })
            << QStringList{u"m2"_s} << none << none << none << false;
        QTest::newRow("own message on its way")
            << Write([](AppDatabase &d) -> QCoro::Task<void> {
                   co_await d.insertOptimisticMessage(u"r1"_s, u"mine"_s, u"me"_s, 5, MessageKind::Text, u"hi"_s);
               })
            << QStringList{u"mine"_s} << none << none << none << false;
        // Attachments of a changed message are told along with it, though only its send state was
        // written.
        QTest::newRow("state of a row")
            << Write([](AppDatabase &d) -> QCoro::Task<void> {
                   co_await d.updateMessageState(u"r1"_s, u"old"_s, MessageSendState::Failed);
               })
            << none << QStringList{u"old"_s} << none << QStringList{u"a-old"_s} << false;
        // The reverse holds too: an attachment write reports the owning message as changed.
        QTest::newRow("attachment of a row")
            << Write([](AppDatabase &d) -> QCoro::Task<void> {
                   co_await d.updateAttachmentState(u"r1"_s, u"a-old"_s, AttachmentTransferState::Ready, u"/x"_s);
               })
            << none << QStringList{u"old"_s} << none << QStringList{u"a-old"_s} << false;
        // A removed row is told by id alone; its attachment a-old is not listed.
        QTest::newRow("deleted row")
            << Write([](AppDatabase &d) -> QCoro::Task<void> { co_await d.deleteMessageLocally(u"r1"_s, u"old"_s); })
            << none << none << QStringList{u"old"_s} << none << false;
        // Writes that hit many rows at once set reset and leave the lists empty, so a reader has
        // to load the room afresh. The stale uploads below, which name no room, do the same.
        QTest::newRow("cleared room")
            << Write([](AppDatabase &d) -> QCoro::Task<void> { co_await d.clearMessagesLocally(u"r1"_s); })
            << none << none << none << none << true;
        QTest::newRow("stale uploads of every room")
            << Write([](AppDatabase &d) -> QCoro::Task<void> { co_await d.failStaleUploads(); })
            << none << none << none << none << true;
        // The message old is in the store already with the same number and state, so telling it
        // again yields no change. Only m3 and its attachment a3 are reported.
        QTest::newRow("catch-up batch")
            << Write([](AppDatabase &d) {
                   // Built outside the coroutine: GCC 12 miscompiles a braced list inside one.
                   return discard(d.applyCommittedMessages(
                       u"r1"_s, {catchUpWrite(u"old"_s, 1), catchUpWrite(u"m3"_s, 3, {file(u"a3"_s, u"m3"_s)})}));
               })
            << QStringList{u"m3"_s} << none << none << QStringList{u"a3"_s} << false;
    }

    void reportsWhatAWriteChanged()
    {
        QFETCH(Write, write);
        QFETCH(QStringList, added);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, attachments);
        QFETCH(bool, reset);
        auto watch = db().watchRoomTimelineChanges(u"r1"_s);
        Changes changes(*watch);
        QVERIFY(changes.listen());
        sync(write(db()));
        // The load must be scheduled by the time the write completes; without this check settle()
        // could return before any load had started.
        QVERIFY(watch->isLoading());
        QVERIFY(changes.settle());
        // One write gives one change, even for the catch-up batch with its two messages.
        QCOMPARE(changes.all.size(), 1);
        const RoomTimelineChange &change = changes.all.first();
        QCOMPARE(change.reset, reset);
        QCOMPARE(ids(change.added), added);
        QCOMPARE(ids(change.changed), changed);
        QCOMPARE(change.removed, removed);
        QStringList attachmentIds;
        for (const RoomAttachment &a : change.attachments)
            attachmentIds << a.attachmentId;
        QCOMPARE(attachmentIds, attachments);
    }

    // Writes that land while a load runs cost one more load between them, not one each, and
    // every row is told once, in order.
    void burstCostsOneMoreLoad()
    {
        auto watch = db().watchRoomTimelineChanges(u"r1"_s);
        Changes changes(*watch);
        QVERIFY(changes.listen());
        // All fifty inserts, m2 to m51, are started before the first is waited for, so that most
        // can land while a load runs.
        std::vector<QCoro::Task<bool>> writes;
        QStringList expected;
        for (int i = 2; i <= 51; ++i) {
            expected << u"m"_s + QString::number(i);
            writes.push_back(db().insertMessageIfAbsent(committed(u"r1"_s, expected.last(), i)));
        }
        for (auto &w : writes)
            QVERIFY(sync(std::move(w)));
        QVERIFY(changes.settle());
        // Unlike the test of the plain streams, the first load is over before the burst, so the
        // split depends on timing. Either one load tells all fifty rows, or one starts early and a
        // second takes the rest.
        QVERIFY(changes.all.size() >= 1);
        QVERIFY2(changes.all.size() <= 2, qPrintable(QString::number(changes.all.size())));
        QCOMPARE(changes.added(), expected);
    }

    void otherRoomsCostNothingAndCloseEnds()
    {
        auto watch = db().watchRoomTimelineChanges(u"r1"_s);
        QSignalSpy finished(watch.get(), &WatchStreamBase::finished);
        Changes changes(*watch);
        QVERIFY(changes.listen());
        sync(db().insertMessageIfAbsent(committed(u"r2"_s, u"elsewhere"_s, 1)));
        sync(db().upsertCursor(RoomCursorsCompanion::insert(u"r1"_s, u"peer"_s)));
        // Neither a message in r2 nor a cursor write in r1 touches the timeline rows of r1, so no
        // load is scheduled.
        QVERIFY(!watch->isLoading());
        QCOMPARE(watch->loadCount(), 1);
        sync(db().close());
        QTRY_COMPARE(finished.size(), 1);
        // Destroys the store while watch is still alive, so the stream's destructor runs without
        // it. cleanup() checks for the null pointer left here.
        m_db.reset();
    }

    void catchUpBatchMeetsRowsAlreadyThere_data()
    {
        QTest::addColumn<Write>("before");
        QTest::addColumn<QList<CommittedMessageWrite>>("batch");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<qint64>("latestSeq");
        const Write nothing = [](AppDatabase &) -> QCoro::Task<void> { co_return; };
        const QStringList none;
        QTest::newRow("a message told again")
            << nothing << QList<CommittedMessageWrite>{catchUpWrite(u"old"_s, 1), catchUpWrite(u"m2"_s, 2)}
            << QStringList{u"old|1|committed"_s, u"m2|2|committed"_s} << QStringList{u"m2"_s} << none << u"2|em2"_s
            << qint64(2);
        // The row mine exists before the batch, which gives it number 2 and the committed state.
        // It therefore counts as changed, and only m3 as added.
        QTest::newRow("own message committed by the batch")
            << Write([](AppDatabase &d) -> QCoro::Task<void> {
                   co_await d.insertOptimisticMessage(u"r1"_s, u"mine"_s, u"peer"_s, 5, MessageKind::Text, u"hi"_s);
               })
            << QList<CommittedMessageWrite>{catchUpWrite(u"mine"_s, 2), catchUpWrite(u"m3"_s, 3)}
            << QStringList{u"old|1|committed"_s, u"mine|2|committed"_s, u"m3|3|committed"_s} << QStringList{u"m3"_s}
            << QStringList{u"mine"_s} << u"3|em3"_s << qint64(3);
        // A row still sending gives up its number to a committed one: m2 takes 2 and holder moves
        // to -1, which sorts it first. The move is not told as a change. A holder that is
        // committed makes the write fail instead, as failingWriteKeepsTheBatchBeforeIt() shows.
        QTest::newRow("number held by a row not committed")
            << Write([](AppDatabase &d) -> QCoro::Task<void> {
                   RoomMessagesCompanion holder = committed(u"r1"_s, u"holder"_s, 2);
                   holder.sendState = MessageSendState::Sending;
                   co_await d.insertMessageIfAbsent(holder);
               })
            << QList<CommittedMessageWrite>{catchUpWrite(u"m2"_s, 2)}
            << QStringList{u"holder|-1|sending"_s, u"old|1|committed"_s, u"m2|2|committed"_s} << QStringList{u"m2"_s}
            << none << u"2|em2"_s << qint64(2);
        // The cursor keeps the highest number, not the last one written: 3 comes after 5, and it
        // stays at "5|em5".
        QTest::newRow("numbers out of order")
            << nothing << QList<CommittedMessageWrite>{catchUpWrite(u"m5"_s, 5), catchUpWrite(u"m3"_s, 3)}
            << QStringList{u"old|1|committed"_s, u"m3|3|committed"_s, u"m5|5|committed"_s}
            << QStringList{u"m3"_s, u"m5"_s} << none << u"5|em5"_s << qint64(5);
        // A batch never pulls the cursor back: 9 with its event id live stays, while latest_seq
        // follows the stored messages to 3.
        QTest::newRow("cursor ahead of the batch")
            << Write([](AppDatabase &d) -> QCoro::Task<void> {
                   RoomCursorsCompanion cursor = RoomCursorsCompanion::insert(u"r1"_s, u"peer"_s);
                   cursor.ownerEpoch = 1;
                   cursor.lastRoomSeq = 9;
                   cursor.lastEventId = std::optional<QString>(u"live"_s);
                   co_await d.upsertCursor(cursor);
               })
            << QList<CommittedMessageWrite>{catchUpWrite(u"m2"_s, 2), catchUpWrite(u"m3"_s, 3)}
            << QStringList{u"old|1|committed"_s, u"m2|2|committed"_s, u"m3|3|committed"_s}
            << QStringList{u"m2"_s, u"m3"_s} << none << u"9|live"_s << qint64(3);
    }

    // The rows, the change told and the cursor a batch leaves when some of its rows, or their
    // numbers, are in the store already.
    void catchUpBatchMeetsRowsAlreadyThere()
    {
        QFETCH(Write, before);
        QFETCH(QList<CommittedMessageWrite>, batch);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, added);
        QFETCH(QStringList, changed);
        QFETCH(QString, cursor);
        QFETCH(qint64, latestSeq);
        // Runs before the signal is connected, so that the preparing write is not among the
        // notifications counted.
        sync(before(db()));
        QList<RoomRowsTouched> touched;
        connect(m_db.get(), &AppDatabase::rowsTouched, this, [&](const RoomRowsTouched &t) { touched << t; });
        const CommittedBatchResult result = sync(db().applyCommittedMessages(u"r1"_s, batch));
        // Counts the writes handled, not the rows added: a message told again counts too, giving 2
        // where only m2 is new.
        QCOMPARE(result.applied, batch.size());
        QVERIFY(!result.error);
        QCOMPARE(touched.size(), 1);
        QCOMPARE(sorted(touched.first().added), added);
        QCOMPARE(sorted(touched.first().changed), changed);
        auto file = openFile(QDir(m_env->path()).filePath(AppDatabase::fileName));
        QStringList stored;
        // Reads the file rather than the store's own methods, so the numbers and states compared
        // are the stored ones. Each row becomes id|number|state, for example "m2|2|committed".
        file->query("SELECT message_id, room_seq, send_state FROM room_messages WHERE room_id = 'r1' ORDER BY room_seq",
                    {}, [&](const SqlRow &row) {
                        stored << row.text("message_id") + u'|' + QString::number(row.integer("room_seq")) + u'|'
                                      + row.text("send_state");
                    });
        QCOMPARE(stored, rows);
        QString at;
        file->query("SELECT last_room_seq, last_event_id FROM room_cursors WHERE room_id = 'r1'", {},
                    [&](const SqlRow &row) {
                        at = QString::number(row.integer("last_room_seq")) + u'|' + row.text("last_event_id");
                    });
        QCOMPARE(at, cursor);
        QCOMPARE(file->queryInteger("SELECT latest_seq FROM rooms WHERE room_id = 'r1'"), latestSeq);
    }

    // A batch whose third write fails keeps the first two, with the cursor on the second, and
    // tells of them in one notification per channel.
    void failingWriteKeepsTheBatchBeforeIt()
    {
        // A committed row already holds number 3 under another id: the third write cannot take it.
        sync(db().insertMessageIfAbsent(committed(u"r1"_s, u"holder"_s, 3)));
        int touches = 0;
        connect(m_db.get(), &AppDatabase::rowsTouched, this, [&] { ++touches; });
        const CommittedBatchResult result = sync(db().applyCommittedMessages(
            u"r1"_s, {catchUpWrite(u"m1"_s, 11, {file(u"a1"_s, u"m1"_s)}), catchUpWrite(u"m2"_s, 12),
                      catchUpWrite(u"m3"_s, 3), catchUpWrite(u"m4"_s, 14)}));
        // m1 and m2 are kept, m3 fails on number 3, and m4 is not applied although its number 14
        // is free: the batch stops at the first failure.
        QCOMPARE(result.applied, 2);
        QVERIFY(result.error);
        // Only attachments of the writes that were kept can be listed here, in this case a1 of m1.
        QCOMPARE(result.pendingAttachments, QSet<QString>{u"a1"_s});
        QCOMPARE(touches, 1);
        // From here on file names the database handle and hides the helper file(), so attachments
        // have to be built above this line.
        auto file = openFile(QDir(m_env->path()).filePath(AppDatabase::fileName));
        QStringList stored;
        file->query("SELECT message_id FROM room_messages WHERE room_id = 'r1' ORDER BY room_seq", {},
                    [&](const SqlRow &row) { stored << row.text("message_id"); });
        // Ordered by number: old 1, holder 3, m1 11, m2 12. Neither m3 nor m4 has left a row.
        QCOMPARE(stored, (QStringList{u"old"_s, u"holder"_s, u"m1"_s, u"m2"_s}));
        // Cursor and latest_seq both stop at 12, the number of the last write kept, so the writes
        // from m3 on remain ahead of the cursor.
        QCOMPARE(file->queryInteger("SELECT last_room_seq FROM room_cursors WHERE room_id = 'r1'"), 12);
        QCOMPARE(file->queryInteger("SELECT latest_seq FROM rooms WHERE room_id = 'r1'"), 12);
    }
};

QTEST_GUILESS_MAIN(TestRoomTimelineChanges)
#include "tst_roomtimelinechanges.moc"
