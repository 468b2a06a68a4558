/*
 * Drives a TimelineFeed over a real database and checks the rows it puts into a MessageListModel.
 * The tests write through AppDatabase and never hand the feed a message: it notices the write,
 * reads and alters the model by itself, so results are awaited with the QTRY macros. Database,
 * room, owner and model are built anew for each run and taken down in reverse order afterwards. A
 * feed is made inside the test once the first messages are stored, and is gone before the database
 * closes.
 */
#include "db/appdatabase.h"
#include "db/roomstorefixture.h"
#include "db/sqlitedatabase.h"
#include "features/chat/timelinefeed.h"
#include "support/tempenv.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

using Write = std::function<QCoro::Task<void>(AppDatabase &)>;
using Check = std::function<bool(const MessageListModel &)>;

// The room is held as a member: peer is its owner, and me is the identity given to the feed, by
// which it tells own rows from the others.
const QString room = u"r1"_s;
const QString me = u"me"_s;
const QString peer = u"peer"_s;

// Builds one committed message and moves the room's cursor to the same number. For example,
// write(7) gives id m7, body "text 7", time 7000 and event e7, so number and time agree on the
// order. The cursor names peer whoever sent the message.
CommittedMessageWrite write(qint64 seq, const QString &sender = peer)
{
    CommittedMessageWrite w;
    w.message = RoomMessagesCompanion::insert(room, u"m"_s + QString::number(seq), seq, sender, 1000 * seq);
    w.message.body = u"text "_s + QString::number(seq);
    w.cursor = RoomCursorsCompanion::insert(room, peer);
    w.cursor.ownerEpoch = 1;
    w.cursor.lastRoomSeq = seq;
    w.cursor.lastEventId = std::optional<QString>(u"e"_s + QString::number(seq));
    return w;
}

// Committed messages from..to in one transaction, as a catch-up batch writes them.
QCoro::Task<void> fill(AppDatabase &db, qint64 from, qint64 to)
{
    QList<CommittedMessageWrite> writes;
    // Odd numbers come from peer and even ones from me, so two messages in a row cover both a
    // named sender and an own row.
    for (qint64 seq = from; seq <= to; ++seq)
        writes.append(write(seq, seq % 2 ? peer : me));
    co_await db.applyCommittedMessages(room, std::move(writes));
}

// An empty model gives an empty id, so a QTRY comparison can poll before the first rows are there.
QString firstId(const MessageListModel &model) { return model.count() ? model.rows().first().messageId : QString(); }
QString lastId(const MessageListModel &model) { return model.count() ? model.rows().last().messageId : QString(); }

// Comparing neighbours is enough for the whole list as long as shownBefore is transitive. A model
// with no rows or a single one passes.
bool inTimelineOrder(const MessageListModel &model)
{
    for (int i = 1; i < model.count(); ++i)
        if (!shownBefore(model.rows()[i - 1].order, model.rows()[i].order))
            return false;
    return true;
}

// The tests compare a row's status with the "Sending…" given here, so the two literals have to
// stay the same.
TimelineFeed::Look light()
{
    return {false, {u"Other device"_s, u"Sending…"_s, u"Failed to send"_s}};
}

} // namespace

// Lets QTest::addColumn and QFETCH carry these function types. The macro specialises a Qt template
// and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(Check)

// The timeline fed from the real store: a window of rows, older pages on request, and each write
// as the rows it changed.
class TestTimelineFeed : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> m_env;
    std::shared_ptr<AppDatabase> m_db;
    // The feed holds a bare pointer to this model, so the model has to outlive every feed made in
    // a test.
    std::unique_ptr<MessageListModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Counts the model's resets from before the first row is loaded; cleanup reads it.
    std::unique_ptr<QSignalSpy> m_resets;

    std::unique_ptr<TimelineFeed> feed()
    {
        auto made = std::make_unique<TimelineFeed>(m_db, room, me, m_model.get(), light());
        // With an interval of 0 there is no frame to wait out between two updates. The test of
        // lone changes needs a long frame and makes its feed itself.
        made->setFrameInterval(0);
        return made;
    }

private Q_SLOTS:
    // Runs once, before the first init opens a database.
    void initTestCase() { selectSqliteBinding(); }

    void init()
    {
        m_env = std::make_unique<TempEnv>();
        m_db = std::make_shared<AppDatabase>(m_env->path());
        sync(m_db->upsertRoom(RoomsCompanion::insert(room, peer, 1, LocalRole::Member)));
        auto member = RoomMembersCompanion::insert(room, peer, MemberRole::Owner, 1);
        // The sender name the tests expect on peer's rows.
        member.alias = u"Kitchen"_s;
        sync(m_db->upsertMember(member));
        m_model = std::make_unique<MessageListModel>();
        // Attached while the model is still empty, so the opening page is checked as well.
        m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_resets = std::make_unique<QSignalSpy>(m_model.get(), &QAbstractItemModel::modelReset);
    }

    void cleanup()
    {
        // Every change has to reach the model as inserted, removed or changed rows. A reset would
        // make an attached view drop its state, including its place in the list.
        QCOMPARE(m_resets->count(), 0);
        // The spy and the tester watch the model and go before it; the database is closed before
        // the environment that gave its path goes.
        m_resets.reset();
        m_tester.reset();
        m_model.reset();
        sync(m_db->close());
        m_db.reset();
        m_env.reset();
    }

    // Opening holds the newest page; older pages come as asked, in order, until the start.
    void windowThenOlderPages()
    {
        sync(fill(*m_db, 1, 250));
        auto f = feed();
        // A following feed lets its oldest rows go, as the burst test shows, and could not hold
        // all 250 rows. Following is turned off before older pages are asked for.
        f->setFollowingEnd(false);
        QTRY_VERIFY(f->hasLoaded());
        QCOMPARE(m_model->count(), TimelineFeed::pageSize);
        QCOMPARE(firstId(*m_model), u"m151"_s);
        QCOMPARE(lastId(*m_model), u"m250"_s);
        QVERIFY(!f->atStart());
        f->loadOlder();
        QTRY_COMPARE(m_model->count(), 2 * TimelineFeed::pageSize);
        f->loadOlder();
        QTRY_COMPARE(m_model->count(), 250);
        QTRY_VERIFY(f->atStart());
        QCOMPARE(firstId(*m_model), u"m1"_s);
        QVERIFY(inTimelineOrder(*m_model));
        // One read a page: m151 to m250 on opening, then m51 to m150, then the short rest, m1 to
        // m50.
        QCOMPARE(f->reads(), 3);
        // Senders are named from the members, own rows not at all.
        QCOMPARE(m_model->rows().first().sender, u"Kitchen"_s);
        QVERIFY(m_model->rows()[1].isMine && m_model->rows()[1].sender.isEmpty());
    }

    void followsWrites_data()
    {
        // Each row starts from m1 to m3, already loaded. The change is then written to the
        // database, and the check is polled until the model satisfies it.
        QTest::addColumn<Write>("change");
        QTest::addColumn<Check>("check");
        QTest::newRow("a new message at the end")
            << Write([](AppDatabase &db) -> QCoro::Task<void> { co_await fill(db, 4, 4); })
            << Check([](const MessageListModel &m) { return m.count() == 4 && lastId(m) == u"m4"_s; });
        QTest::newRow("own message on its way, then committed")
            << Write([](AppDatabase &db) -> QCoro::Task<void> {
                   // The own message's time, 99999, is later than m4's 4000. So m4, though written
                   // second, has to go in above it, at index 3.
                   co_await db.insertOptimisticMessage(room, u"mine"_s, me, 99999, MessageKind::Text, u"hi"_s);
                   co_await fill(db, 4, 4);
               })
            << Check([](const MessageListModel &m) {
                   return m.count() == 5 && m.rows()[3].messageId == u"m4"_s && lastId(m) == u"mine"_s
                       && m.rows().last().status == u"Sending…"_s;
               });
        QTest::newRow("sent row committed")
            << Write([](AppDatabase &db) -> QCoro::Task<void> {
                   co_await db.insertOptimisticMessage(room, u"mine"_s, me, 99999, MessageKind::Text, u"hi"_s);
                   // The row keeps its id and takes number 4, right after m3. The count of 4 shows
                   // that it was updated in place of being added twice.
                   co_await db.updateMessageState(room, u"mine"_s, MessageSendState::Committed, 4);
               })
            << Check([](const MessageListModel &m) {
                   return m.count() == 4 && lastId(m) == u"mine"_s && m.rows().last().status.isEmpty();
               });
        QTest::newRow("failed row by its time")
            << Write([](AppDatabase &db) -> QCoro::Task<void> {
                   // The time 1500 lies between m1 at 1000 and m2 at 2000, so the failed row
                   // belongs at index 1 and not at the end.
                   co_await db.insertOptimisticMessage(room, u"mine"_s, me, 1500, MessageKind::Text, u"hi"_s);
                   co_await db.updateMessageState(room, u"mine"_s, MessageSendState::Failed);
               })
            << Check([](const MessageListModel &m) {
                   return m.count() == 4 && m.rows()[1].messageId == u"mine"_s && m.rows()[1].canResend;
               });
        QTest::newRow("deleted here")
            << Write([](AppDatabase &db) -> QCoro::Task<void> { co_await db.deleteMessageLocally(room, u"m2"_s); })
            << Check([](const MessageListModel &m) { return m.count() == 2 && m.rowOf(u"m2"_s) < 0; });
        QTest::newRow("an attachment arrives")
            << Write([](AppDatabase &db) -> QCoro::Task<void> {
                   // The attachment is stored apart from its message. Row m2 is already shown as
                   // text and has to turn into text with a file.
                   co_await db.upsertAttachment(
                       RoomAttachmentsCompanion::insert(room, u"a1"_s, u"m2"_s, u"photo.png"_s, 3, u"abc"_s));
               })
            << Check([](const MessageListModel &m) {
                   const BubbleRow &row = m.rows()[1];
                   return row.hasAttachment && row.attachmentName == u"photo.png"_s && row.attachmentState == u"pending"_s
                       && row.kind == BubbleRow::Kind::TextAndFile;
               });
        QTest::newRow("a member renamed")
            << Write([](AppDatabase &db) -> QCoro::Task<void> {
                   // Same room and member as in init, so this replaces the alias. No message is
                   // written, yet the rows already shown have to take the new name.
                   auto member = RoomMembersCompanion::insert(room, peer, MemberRole::Owner, 1);
                   member.alias = u"Study"_s;
                   co_await db.upsertMember(member);
               })
            << Check([](const MessageListModel &m) { return m.rows().first().sender == u"Study"_s; });
        // Emptying the list has to come as removed rows too, since cleanup accepts no reset.
        QTest::newRow("history cleared")
            << Write([](AppDatabase &db) -> QCoro::Task<void> { co_await db.clearMessagesLocally(room); })
            << Check([](const MessageListModel &m) { return m.count() == 0; });
    }
    void followsWrites()
    {
        QFETCH(Write, change);
        QFETCH(Check, check);
        sync(fill(*m_db, 1, 3));
        auto f = feed();
        QTRY_VERIFY(f->hasLoaded());
        QCOMPARE(m_model->count(), 3);
        // Written only after the first load, so the opening read cannot be what satisfies the
        // check.
        sync(change(*m_db));
        QTRY_VERIFY(check(*m_model));
        // A list with a failed row is excused from the order check; that case has already fixed
        // the row's index in its own check.
        QVERIFY(inTimelineOrder(*m_model) || m_model->rows().size() < 2
                || std::any_of(m_model->rows().begin(), m_model->rows().end(), [](const BubbleRow &r) { return r.failed; }));
    }

    // A change with nothing behind it is read and drawn at once, not a frame later, and so is
    // the next one after it. The frame is a minute long here, so whatever waits for it is not
    // drawn while the test runs. (A flood's waits are the pace's, tested with it.)
    void loneChangeDrawnAtOnce_data()
    {
        QTest::addColumn<int>("writes");
        QTest::newRow("a lone write") << 1;
        QTest::newRow("writes one after another") << 3;
    }
    void loneChangeDrawnAtOnce()
    {
        QFETCH(int, writes);
        sync(fill(*m_db, 1, 3));
        auto f = std::make_unique<TimelineFeed>(m_db, room, me, m_model.get(), light());
        // Far longer than a QTRY check waits, so a change held back for the next frame would time
        // out.
        f->setFrameInterval(60'000);
        QTRY_VERIFY(f->hasLoaded());
        QCOMPARE(m_model->count(), 3);
        const int reads = f->reads();
        for (int i = 0; i < writes; ++i) {
            const QString id = u"m"_s + QString::number(4 + i);
            // The next message is written only once this one is drawn, so changes do not pile up
            // and each costs exactly one read.
            sync(fill(*m_db, 4 + i, 4 + i));
            QTRY_COMPARE(lastId(*m_model), id);
            QCOMPARE(f->reads(), reads + i + 1);
        }
        // One update for the opening page and one for each write: 4 after three writes.
        QCOMPARE(f->applied(), 1 + writes);
    }

    // A catch-up while the view follows the end: each batch is one read of its rows, and the
    // window lets the oldest rows go instead of growing with the room.
    void catchUpWhileFollowing()
    {
        sync(fill(*m_db, 1, 3));
        auto f = feed();
        QTRY_VERIFY(f->hasLoaded());
        // Attached after the first load, so the opening insert is not counted.
        QSignalSpy inserts(m_model.get(), &QAbstractItemModel::rowsInserted);
        // Four batches of 250: m4 to m253, then up to m503, m753 and m1003.
        for (qint64 from = 4; from < 1004; from += 250)
            sync(fill(*m_db, from, from + 249));
        QTRY_COMPARE(lastId(*m_model), u"m1003"_s);
        QTRY_VERIFY(m_model->count() <= TimelineFeed::followedRows);
        // The feed held the room from m1 on; once the window has let m1 go, older rows exist above
        // it again.
        QVERIFY(!f->atStart());
        QVERIFY(inTimelineOrder(*m_model));
        // One opening read and at most one for each of the four batches. These are upper bounds,
        // as batches that arrive close together may share a read.
        QVERIFY(f->reads() <= 1 + 4);
        QVERIFY(inserts.count() <= 4);
        // Rows older than the window are not read when they change.
        const int before = m_model->count();
        sync(m_db->upsertAttachment(RoomAttachmentsCompanion::insert(room, u"a1"_s, u"m1"_s, u"a.txt"_s, 3, u"abc"_s)));
        // That nothing happens for m1 cannot be waited for. This later message can: once it is
        // drawn, the missing m1 and the row count are worth checking.
        sync(fill(*m_db, 1004, 1004));
        QTRY_COMPARE(lastId(*m_model), u"m1004"_s);
        QCOMPARE(m_model->rowOf(u"m1"_s), -1);
        QVERIFY(m_model->count() <= before + 1);
    }

    // A burst longer than the window while following: the newest rows the window keeps are
    // made and inserted, none of those it would let go at once; older ones come back as the view
    // scrolls up. With a row of its own on the way the order is by time, and the burst goes in
    // whole before the window lets the oldest go.
    void burstLongerThanWindowWhileFollowing_data()
    {
        QTest::addColumn<bool>("sending");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("inserted");
        // The window keeps 200 rows, which is m404 to m603. An own row takes one of those places,
        // so the committed ones then start at m405. Rows inserted are 200 in the first case and
        // the whole burst, m4 to m603, in the second.
        QTest::newRow("committed rows") << false << u"m404"_s << u"m603"_s << 2 * TimelineFeed::pageSize;
        QTest::newRow("an own row on its way") << true << u"m405"_s << u"mine"_s << 600;
    }
    void burstLongerThanWindowWhileFollowing()
    {
        QFETCH(bool, sending);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, inserted);
        sync(fill(*m_db, 1, 3));
        // The time lies far beyond m603's 603000, so the own row stays last throughout the burst.
        if (sending)
            sync(m_db->insertOptimisticMessage(room, u"mine"_s, me, 99'999'999, MessageKind::Text, u"hi"_s));
        auto f = feed();
        QTRY_VERIFY(f->hasLoaded());
        QVERIFY(f->atStart());
        int insertedRows = 0;
        // Adds up rows and not signals, as one insert can cover many; both ends of the range are
        // included.
        connect(m_model.get(), &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int from, int to) { insertedRows += to - from + 1; });
        sync(fill(*m_db, 4, 603));
        // The first row is the one to wait for: with an own row on its way the last row is "mine"
        // before the burst has even been read.
        QTRY_COMPARE(firstId(*m_model), first);
        QCOMPARE(lastId(*m_model), last);
        QCOMPARE(m_model->count(), 2 * TimelineFeed::pageSize);
        QCOMPARE(insertedRows, inserted);
        QVERIFY(!f->atStart());
        QVERIFY(inTimelineOrder(*m_model));

        // The window may now grow past its 200 rows, so the older page is kept.
        f->setFollowingEnd(false);
        f->loadOlder();
        QTRY_COMPARE(m_model->count(), 3 * TimelineFeed::pageSize);
        // Dropping the "m" leaves the number: m404 gives 404 - 100, so the list now starts at
        // m304, or at m305 with the own row.
        QCOMPARE(firstId(*m_model), u"m"_s + QString::number(first.mid(1).toInt() - TimelineFeed::pageSize));
        QVERIFY(inTimelineOrder(*m_model));
    }

    // A new theme changes the colours of every row held, and nothing else of them.
    void newLookRestylesRows()
    {
        sync(fill(*m_db, 1, 3));
        auto f = feed();
        QTRY_VERIFY(f->hasLoaded());
        // Attached after the load, so it records only what the new look changes.
        QSignalSpy changes(m_model.get(), &QAbstractItemModel::dataChanged);
        // Starts from the same look and turns only the theme flag, so the texts cannot be a reason
        // for a change.
        TimelineFeed::Look dark = light();
        dark.dark = true;
        f->setLook(dark);
        QTRY_COMPARE(m_model->rows().first().bubbleColor, QColor::fromRgba(0xFF1E1E1E));
        for (const QList<QVariant> &change : std::as_const(changes))
            for (const int role : change.at(2).value<QList<int>>())
                QVERIFY(role == MessageListModel::BubbleColorRole || role == MessageListModel::TextColorRole
                        || role == MessageListModel::SecondaryColorRole || role == MessageListModel::LinkColorRole);
    }
};

// Provides main with a QApplication, QGuiApplication or QCoreApplication, depending on the Qt
// modules in use, and so the event loop that the QTRY checks run while they wait.
QTEST_MAIN(TestTimelineFeed)
#include "tst_timelinefeed.moc"
