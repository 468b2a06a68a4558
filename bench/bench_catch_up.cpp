// History catch-up between two processes on loopback HTTPS: an owner process (the real
// providers) holds one room with a long committed history; this process is a member with its own
// store and member service, no screen.
//  1. The whole history (200,000 messages by default) caught up from nothing: time, the answer's
//     size, and this process's peak memory above its level before the call (goal: under 2x the
//     answer's size).
//  2. The last 10,000 missed messages caught up by the member service into a store that holds
//     the rest, against a raw insert of the same rows into a store of the same schema in one
//     transaction, in the same run.
//   bench_catch_up [history, default 200000] [missed, default 10000]
//   bench_catch_up --owner <port>   (the owner, in the home its parent gives it)

#include "ownerprocess.h"

#include "core/group/groupmemberservice.h"
#include "db/appdatabase.h"
#include "db/roomschema.h"
#include "db/sqliteconnection.h"
#include "db/sqlitedatabase.h"
#include "framework/logger.h"
#include "providers/databaseproviders.h"
#include "support/awaitresult.h"
#include "support/procstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace varnesk;
using varnesk::test::awaitResult;

namespace {

// A chat line of ordinary length.
QString textOf(qint64 seq)
{
    return u"Message %1: the quick brown fox jumps over the lazy dog, and then some more words follow."_s.arg(seq);
}

// Seeds the room in one transaction per 10,000 messages (numbers from 2: 1 is the join).
QCoro::Task<void> seed(std::shared_ptr<AppDatabase> db, QString roomId, QString sender, qint64 count)
{
    for (qint64 first = 2; first <= count + 1; first += 10'000) {
        QList<CommittedMessageWrite> writes;
        for (qint64 seq = first; seq < first + 10'000 && seq <= count + 1; ++seq) {
            CommittedMessageWrite write;
            write.message = RoomMessagesCompanion::insert(roomId, u"msg-"_s + QString::number(seq), seq, sender,
                                                          1'700'000'000'000 + seq);
            write.message.body = textOf(seq);
            write.message.sendState = MessageSendState::Committed;
            write.cursor = RoomCursorsCompanion::insert(roomId, sender);
            write.cursor.ownerEpoch = 1;
            write.cursor.lastRoomSeq = seq;
            writes << write;
        }
        co_await db->applyCommittedMessages(roomId, writes);
    }
}

// The owner's seeding: "SEED <room> <sender> <n>" on stdin fills the room, then "SEEDED".
class Seeder : public QObject
{
public:
    explicit Seeder(ProviderContainer &container) : m_container(container)
    {
        m_input.open(stdin, QIODevice::ReadOnly);
        connect(&m_commands, &QSocketNotifier::activated, this, [this] {
            const QList<QByteArray> parts = m_input.readLine().trimmed().split(' ');
            if (parts.size() != 4 || parts[0] != "SEED")
                return;
            m_commands.setEnabled(false);
            m_seeding = run(m_container.read(appDatabaseProvider), QString::fromLatin1(parts[1]),
                            QString::fromLatin1(parts[2]), parts[3].toLongLong());
        });
    }

private:
    static QCoro::Task<void> run(std::shared_ptr<AppDatabase> db, QString room, QString sender, qint64 n)
    {
        co_await seed(db, room, sender, n);
        std::printf("SEEDED\n");
        std::fflush(stdout);
    }

    ProviderContainer &m_container;
    QFile m_input;
    QSocketNotifier m_commands{0, QSocketNotifier::Read};
    QCoro::Task<void> m_seeding;
};

int serveOwner(quint16 port)
{
    return roombench::serveRoomOwner(port, [](ProviderContainer &container) { return std::make_unique<Seeder>(container); });
}

qint64 statusKiB(const char *field)
{
    return test::procStatusKiB(QCoreApplication::applicationPid(), field).value_or(0);
}

// The kernel's peak-resident mark starts again from the current size.
bool resetPeak()
{
    QFile refs(u"/proc/self/clear_refs"_s);
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// A member store in its own folder, holding the room with the owner's endpoint, and its service.
struct Member
{
    Member(const QString &folder, const QString &roomId, const Device &owner)
    {
        db = std::make_unique<AppDatabase>(folder);
        http = std::make_shared<GroupHttpClient>(roombench::identityOf(1));
        GroupMemberServiceConfig config;
        config.database = db.get();
        config.httpClient = http;
        config.localAlias = u"Member"_s;
        config.localPeerId = test::testTlsPair(1).fingerprint;
        config.identity = roombench::identityOf(1);
        config.documentsFolder = folder + u"/Documents"_s;
        config.ownerUnreachableHook = []() -> QCoro::Task<void> { co_return; };
        service = GroupMemberService::create(std::move(config));
        RoomsCompanion room = RoomsCompanion::insert(roomId, owner.fingerprint, 1, LocalRole::Member);
        room.name = u"Room"_s;
        room.ownerIp = std::optional<QString>(u"127.0.0.1"_s);
        room.ownerPort = std::optional<qint64>(owner.port);
        room.ownerHttps = std::optional<bool>(true);
        awaitResult(db->upsertRoom(room));
    }
    ~Member()
    {
        service->dispose();
        service.reset();
        http->close();
        awaitResult(db->close());
    }
    std::unique_ptr<AppDatabase> db;
    std::shared_ptr<GroupHttpClient> http;
    std::shared_ptr<GroupMemberService> service;
};

qint64 countRows(const QString &folder, const QString &roomId)
{
    auto c = SqliteConnection::open(QDir(folder).filePath(AppDatabase::fileName));
    return c->queryInteger("SELECT COUNT(*) FROM room_messages WHERE room_id = ?", {roomId}).value_or(0);
}

// The same rows as the service writes for the missed messages, straight into a fresh store of the
// same schema in one transaction.
double rawInsertMs(const QString &folder, const QString &roomId, const QString &sender, qint64 from, qint64 to)
{
    QDir().mkpath(folder);
    auto c = SqliteConnection::open(QDir(folder).filePath(AppDatabase::fileName));
    c->transaction([&] { roomschema::create(*c); });
    QElapsedTimer timer;
    timer.start();
    c->transaction([&] {
        for (qint64 seq = from; seq <= to; ++seq) {
            c->execute("INSERT INTO room_messages (room_id, message_id, room_seq, sender_peer_id, client_created_at, "
                       "kind, body, send_state, committed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {roomId, u"msg-"_s + QString::number(seq), seq, sender, 1'700'000'000'000 + seq,
                        u"text"_s, textOf(seq), u"committed"_s, 1'700'000'000'000 + seq});
        }
        c->execute("UPDATE rooms SET latest_seq = ? WHERE room_id = ?", {to, roomId});
    });
    return double(timer.nsecsElapsed()) / 1e6;
}

int bench(qint64 history, qint64 missed)
{
    selectSqliteBinding();
    QTemporaryDir home;
    roombench::RoomOwnerProcess owner;
    if (!owner.start(home)) {
        std::printf("owner did not start\n");
        return 1;
    }
    const Device device = owner.device();
    const QString fingerprint = device.fingerprint;

    GroupHttpClient client(roombench::identityOf(1));
    const RoomDto room = awaitResult(client.getDefaultRoom(device));
    awaitResult(client.joinRoom(room.roomId, test::testTlsPair(1).fingerprint, u"Member"_s, device));
    const QString sender = test::testTlsPair(1).fingerprint;
    owner.process().write("SEED " + room.roomId.toLatin1() + ' ' + sender.toLatin1() + ' ' + QByteArray::number(history) + '\n');
    owner.process().waitForBytesWritten();
    QElapsedTimer seeding;
    seeding.start();
    if (!owner.readLines([](const QByteArray &line) { return line == "SEEDED"; }, 600'000)) {
        std::printf("owner did not seed\n");
        return 1;
    }
    std::printf("owner seeded %lld messages in %.1f s\n", static_cast<long long>(history), seeding.elapsed() / 1000.0);

    // 1. The whole history.
    bool fullComplete = false;
    double fullSeconds = 0;
    double peakAboveMiB = 0;
    {
        const QString folder = home.filePath(u"member-full"_s);
        Member member(folder, room.roomId, device);
        const bool peakReset = resetPeak();
        const qint64 before = statusKiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        awaitResult(member.service->syncHistory(device, room.roomId));
        fullSeconds = double(timer.nsecsElapsed()) / 1e9;
        const qint64 peak = statusKiB("VmHWM");
        peakAboveMiB = peakReset ? double(peak - before) / 1024.0 : -1;
        fullComplete = countRows(folder, room.roomId) == history;
    }
    // The answer's size, read by a call of its own once the measured one is over.
    qint64 answerBytes = 2;
    {
        const QList<QByteArray> texts = awaitResult(client.getEventTexts(room.roomId, 0, device));
        for (const QByteArray &text : texts)
            answerBytes += text.size() + 1;
    }
    client.close();
    const double answerMiB = double(answerBytes) / (1024.0 * 1024.0);
    const bool memoryMet = fullComplete && peakAboveMiB >= 0 && peakAboveMiB < 2 * answerMiB;

    // 2. The last `missed` messages into a store that holds the ones before.
    double serviceMs = 0;
    bool missedComplete = false;
    const qint64 from = history + 2 - missed;
    {
        const QString folder = home.filePath(u"member-missed"_s);
        Member member(folder, room.roomId, device);
        RoomCursorsCompanion cursor = RoomCursorsCompanion::insert(room.roomId, fingerprint);
        cursor.ownerEpoch = 1;
        cursor.lastRoomSeq = from - 1;
        awaitResult(member.db->upsertCursor(cursor));
        QElapsedTimer timer;
        timer.start();
        awaitResult(member.service->syncHistory(device, room.roomId));
        serviceMs = double(timer.nsecsElapsed()) / 1e6;
        missedComplete = countRows(folder, room.roomId) == missed;
    }
    const double rawMs = rawInsertMs(home.filePath(u"raw"_s), room.roomId, sender, from, history + 1);
    const double ratio = rawMs > 0 ? serviceMs / rawMs : 0;

    std::printf("\n%-44s %12s %12s %s\n", "case", "figure", "goal", "");
    std::printf("%-44s %10.1f s %12s %s\n", qPrintable(u"catch-up of %1 messages"_s.arg(history)), fullSeconds, "completes",
                fullComplete ? "met" : "INCOMPLETE");
    std::printf("%-44s %8.1f MiB\n", "answer size", answerMiB);
    std::printf("%-44s %8.1f MiB %8.1f MiB %s\n", "member peak memory above its start", peakAboveMiB, 2 * answerMiB,
                memoryMet ? "met" : "missed");
    std::printf("%-44s %9.1f ms\n", qPrintable(u"%1 missed messages, member service"_s.arg(missed)), serviceMs);
    std::printf("%-44s %9.1f ms\n", "same rows, raw insert in one transaction", rawMs);
    std::printf("%-44s %11.1fx %s\n", "service / raw", ratio, missedComplete ? "" : "INCOMPLETE");
    std::fflush(stdout);
    owner.stop();
    return fullComplete && missedComplete ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    initLogger(LogLevel::Warning);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == u"--owner"_s)
        return serveOwner(quint16(args[2].toUInt()));
    const qint64 history = args.size() >= 2 && args[1].toLongLong() > 0 ? args[1].toLongLong() : 200'000;
    const qint64 missed = args.size() >= 3 && args[2].toLongLong() > 0 ? std::min(args[2].toLongLong(), history) : 10'000;
    return bench(history, missed);
}
