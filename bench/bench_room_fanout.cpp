// Room fan-out: an owner process pushes every committed message of one room to N subscribed
// members over WebSockets on HTTPS (loopback). This process holds the members, each with its
// own client certificate; 10 of them post texts in a closed loop (the next post when the previous
// one is answered) after a warm-up. Prints messages per second from the first post to the last
// delivery, p50/p99 of post-to-delivery time over all members, the owner's resident memory
// after message 1,000 and after the last, and the CPU share of each of its threads. Each count
// has a reference row beside it: a bare broadcast server of T threads (T = the owner's socket
// threads), each with its own members and posters on the same TLS, that numbers each post,
// writes one frame of it to every member and answers it, with no store; the owner's rate should
// be at least half of it.
//   bench_room_fanout [messages per poster, default 1000] [member counts, default 20 100]
//   bench_room_fanout --owner <port>   (the owner, in the home its parent gives it)
//   bench_room_fanout --reference <port>   (the bare broadcast server)

#include "ownerprocess.h"

#include "core/group/grouphttpclient.h"
#include "db/sqlitedatabase.h"
#include "framework/async/completer.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/http/tlsconfig.h"
#include "framework/logger.h"
#include "framework/provider/asyncprovider.h"
#include "models/group/dto/roomeventdto.h"
#include "models/group/dto/roommessagedto.h"
#include "providers/grouproomproviders.h"
#include "providers/networkproviders.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"
#include "support/procstatus.h"
#include "support/awaitresult.h"
#include "support/testtls.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QSslSocket>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <qcoro/qcorotimer.h>

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

const Logger log("BenchRoomFanout");

constexpr int posters = 10;
constexpr int warmUpMessages = 200;
// Each case stops here whatever it reached, so the benchmark always ends.
constexpr int caseLimitSeconds = 600;

using roombench::identityOf;

// The members stand for devices on addresses of their own; here they all come from one, in
// waves faster than the owner's busy thread takes their subscriptions.
GroupRoomLimits ownerLimits()
{
    GroupRoomLimits limits;
    limits.sessionlessSocketsPerAddress = 1000;
    return limits;
}

int serveOwner(quint16 port)
{
    return roombench::serveRoomOwner(port, {}, ownerLimits());
}

// The owner's socket threads, as its server makes them.
int socketThreadCount()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

// One thread of the reference: its own members' sockets and posters' connections. A post is
// numbered, its frame handed to every thread (this one writes its own at once) and then it is
// answered, as the owner answers after its broadcast.
class ReferenceLane : public QObject
{
public:
    ReferenceLane(std::vector<ReferenceLane *> &lanes, std::atomic<qint64> &seq, QString ownerPeerId)
        : m_lanes(lanes), m_seq(seq), m_ownerPeerId(std::move(ownerPeerId))
    {
        m_upgrades = new QWebSocketServer(QString(), QWebSocketServer::NonSecureMode, this);
        connect(m_upgrades, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *member = m_upgrades->nextPendingConnection()) {
                member->setParent(this);
                m_members << member;
                connect(member, &QWebSocket::disconnected, this, [this, member] {
                    m_members.removeOne(member);
                    member->deleteLater();
                });
            }
        });
    }

    // On this lane's thread: a connection accepted for it, a member's upgrade or a poster's
    // requests; its TLS handshake runs here too.
    void accept(qintptr descriptor, const QSslConfiguration &tls)
    {
        auto *socket = new QSslSocket(this);
        socket->setSslConfiguration(tls);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        connect(socket, &QIODevice::readyRead, this, [this, socket] { readRequests(socket); });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

    void write(const QString &frame)
    {
        for (QWebSocket *member : std::as_const(m_members))
            member->sendTextMessage(frame);
    }

private:
    void readRequests(QSslSocket *socket)
    {
        if (socket->property("upgraded").toBool())
            return;
        for (;;) {
            const QByteArray buffered = socket->peek(socket->bytesAvailable());
            const qsizetype headEnd = buffered.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = buffered.left(headEnd).toLower();
            if (head.contains("upgrade: websocket")) {
                // The head stays unread: the handshake reads it.
                socket->setProperty("upgraded", true);
                socket->disconnect(this);
                m_upgrades->handleConnection(socket);
                return;
            }
            const qsizetype at = head.indexOf("content-length:");
            const qint64 length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            if (buffered.size() < headEnd + 4 + length)
                return;
            socket->read(headEnd + 4);
            post(socket, socket->read(length));
        }
    }

    void post(QSslSocket *socket, const QByteArray &body)
    {
        const RoomMessageDto message = RoomMessageDto::fromJson(decodeJsonObject(body, u"RoomMessageDto"_s));
        const RoomEventDto event{QUuid::createUuid().toString(QUuid::WithoutBraces), message.roomId, m_ownerPeerId, 1,
                                 ++m_seq, RoomEventType::messageCreated, message.toJson()};
        const QByteArray text = serializeJson(event.toJson());
        const QString frame = QString::fromUtf8(text);
        for (ReferenceLane *lane : m_lanes) {
            if (lane == this)
                write(frame);
            else
                QMetaObject::invokeMethod(lane, [lane, frame] { lane->write(frame); });
        }
        socket->write("HTTP/1.1 200 OK\r\ncontent-type: application/json; charset=utf-8\r\ncontent-length: "
                      + QByteArray::number(text.size()) + "\r\n\r\n" + text);
    }

    std::vector<ReferenceLane *> &m_lanes;
    std::atomic<qint64> &m_seq;
    const QString m_ownerPeerId;
    QWebSocketServer *m_upgrades = nullptr;
    QList<QWebSocket *> m_members;
};

int serveReference(quint16 port)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const auto &tls = test::testTlsPair(0);
    std::atomic<qint64> seq = 0;
    std::vector<ReferenceLane *> lanes;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < socketThreadCount(); ++i) {
        threads.push_back(std::make_unique<QThread>());
        threads.back()->setObjectName(u"ref-io-%1"_s.arg(i + 1));
        lanes.push_back(new ReferenceLane(lanes, seq, tls.fingerprint));
        lanes.back()->moveToThread(threads.back().get());
        threads.back()->start();
    }
    // Each connection goes to the next lane as it is accepted.
    class Server : public QTcpServer
    {
    public:
        Server(std::vector<ReferenceLane *> &lanes, QSslConfiguration tls) : m_lanes(lanes), m_tls(std::move(tls)) {}

    protected:
        void incomingConnection(qintptr descriptor) override
        {
            ReferenceLane *lane = m_lanes[m_next++ % m_lanes.size()];
            QMetaObject::invokeMethod(lane, [lane, descriptor, tls = m_tls] { lane->accept(descriptor, tls); });
        }

    private:
        std::vector<ReferenceLane *> &m_lanes;
        const QSslConfiguration m_tls;
        size_t m_next = 0;
    };
    Server server(lanes, serverTlsConfiguration(tls.keyPem, tls.certificatePem));
    if (!server.listen(QHostAddress::LocalHost, port)) {
        std::printf("ERROR %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("PORT %d\nFINGERPRINT %s\n", int(server.serverPort()), qPrintable(tls.fingerprint));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

qint64 rssKiB(qint64 pid)
{
    return test::procStatusKiB(pid, "VmRSS").value_or(0);
}

// The CPU time of each thread of a process, by thread id, with its name.
struct ThreadCpu
{
    QString name;
    qint64 cpuMs = 0;
};
QHash<qint64, ThreadCpu> threadsCpu(qint64 pid)
{
    QHash<qint64, ThreadCpu> threads;
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + u"/comm"_s));
        if (comm.open(QIODevice::ReadOnly))
            threads.insert(tid.toLongLong(), ThreadCpu{QString::fromUtf8(comm.readAll().trimmed()),
                                                       test::procCpuMs(pid, tid.toLongLong()).value_or(0)});
    }
    return threads;
}

// Each thread that ran meanwhile, as a share of one core over the seconds between the samples.
QString threadShares(qint64 pid, const QHash<qint64, ThreadCpu> &before, const QHash<qint64, ThreadCpu> &after,
                     double seconds)
{
    QStringList shares;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const qint64 used = it->cpuMs - before.value(it.key()).cpuMs;
        if (used * 100 >= qint64(seconds * 1000) && seconds > 0)
            // Threads without a name of their own carry the process's (the store's worker here).
            shares << u"%1 %2%"_s
                          .arg(it.key() == pid                        ? u"main"_s
                                   : it->name == after.value(pid).name ? u"unnamed"_s
                                                                       : it->name)
                          .arg(double(used) / (seconds * 10), 0, 'f', 0);
    }
    return shares.join(u", "_s);
}

struct CaseResult
{
    bool complete = false;
    qint64 delivered = 0;
    qint64 expected = 0;
    double messagesPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double rssAt1000MiB = 0;
    double rssAtEndMiB = 0;
    // The owner's main thread's time per message: a figure that holds whatever else the machine
    // runs (the database worker's spinning is left out).
    double ownerCpuUsPerMessage = 0;
    // The same for the owner's socket threads, summed.
    double socketCpuUsPerMessage = 0;
    // Every busy thread of the server over the same messages.
    QString threads;
};

class FanoutCase : public QObject
{
public:
    FanoutCase(int members, int messagesPerPoster, bool reference)
        : m_members(members), m_perPoster(messagesPerPoster), m_reference(reference)
    {
    }
    ~FanoutCase() override { stopReceivers(); }

    QCoro::Task<CaseResult> run()
    {
        CaseResult result;
        QTemporaryDir home;
        roombench::RoomOwnerProcess owner;
        if (!owner.start(home, m_reference ? u"--reference"_s : u"--owner"_s)) {
            std::printf("owner did not start\n");
            co_return result;
        }
        m_owner = owner.device();

        m_sockets.assign(size_t(m_members), nullptr);
        startReceivers();
        for (int i = 0; i < m_members; ++i)
            m_clients.push_back(std::make_unique<GroupHttpClient>(identityOf(i + 1)));
        if (m_reference) {
            m_roomId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        } else {
            auto asking = m_clients[0]->getDefaultRoom(m_owner);
            const RoomDto room = co_await asking;
            m_roomId = room.roomId;
            // Joins one at a time: the owner's user decides one request at once.
            for (int i = 0; i < m_members; ++i) {
                auto joining = m_clients[i]->joinRoom(m_roomId, peerId(i), u"Member %1"_s.arg(i), m_owner);
                co_await joining;
            }
        }
        // In waves: the owner's server closes an address's connections past 32 still opening.
        constexpr int wave = 16;
        for (int first = 0; first < m_members; first += wave) {
            const int last = std::min(m_members, first + wave);
            for (int i = first; i < last; ++i)
                openSocket(i);
            auto opened = waitUntil([this, last] { return m_subscribed == last; }, 60'000);
            co_await opened;
        }
        // Subscribed once a probe reaches everyone.
        bool reached = false;
        for (int round = 0; round < 60 && !reached; ++round) {
            m_probe = 0;
            auto probe = postOne(0, u"probe"_s);
            co_await probe;
            auto probed = waitUntil([this] { return m_probe == m_members; }, 1000);
            reached = co_await probed;
        }
        if (!reached) {
            std::printf("members not subscribed\n");
            co_return result;
        }

        auto warmUp = runPosters(warmUpMessages / posters, false);
        co_await warmUp;
        auto warmedUp = waitUntil(
            [this] {
                const std::lock_guard lock(m_mutex);
                return m_pending.isEmpty();
            },
            60'000);
        co_await warmedUp;
        {
            const std::lock_guard lock(m_mutex);
            m_latencies.clear();
            m_latencies.reserve(size_t(m_members) * posters * m_perPoster);
            m_answered = 0;
            m_ownerPid = owner.process().processId();
            m_clock.start();
            m_clockStarted = true;
            m_firstPost = m_clock.nsecsElapsed();
            m_lastDelivery = m_firstPost;
            m_measuring = true;
        }
        auto measured = runPosters(m_perPoster, true);
        co_await measured;
        const qint64 expected = qint64(m_members) * posters * m_perPoster;
        auto all = waitUntil(
            [&] {
                const std::lock_guard lock(m_mutex);
                return qint64(m_latencies.size()) >= expected;
            },
            caseLimitSeconds * 1000);
        co_await all;
        stopReceivers();
        m_measuring = false;
        result.rssAtEndMiB = rssKiB(m_ownerPid) / 1024.0;
        if (m_answered > 1000) {
            const QHash<qint64, ThreadCpu> threads = threadsCpu(m_ownerPid);
            qint64 mainMs = 0;
            qint64 socketMs = 0;
            for (auto it = threads.constBegin(); it != threads.constEnd(); ++it) {
                const qint64 used = it->cpuMs - m_threadsAt1000.value(it.key()).cpuMs;
                if (it.key() == m_ownerPid)
                    mainMs = used;
                else if (it->name.startsWith(u"socket-io"_s))
                    socketMs += used;
            }
            result.ownerCpuUsPerMessage = double(mainMs) * 1000 / double(m_answered - 1000);
            result.socketCpuUsPerMessage = double(socketMs) * 1000 / double(m_answered - 1000);
            result.threads = threadShares(m_ownerPid, m_threadsAt1000, threads, double(m_clock.nsecsElapsed() - m_at1000Ns) / 1e9);
        }
        result.rssAt1000MiB = m_rssAt1000KiB / 1024.0;
        result.expected = expected;
        result.delivered = qint64(m_latencies.size());
        result.complete = result.delivered >= expected;
        const double seconds = double(m_lastDelivery - m_firstPost) / 1e9;
        result.messagesPerSecond = seconds > 0 ? double(posters) * m_perPoster / seconds : 0;
        if (!m_latencies.empty()) {
            std::sort(m_latencies.begin(), m_latencies.end());
            result.p50Ms = m_latencies[m_latencies.size() / 2] / 1e6;
            result.p99Ms = m_latencies[std::min(m_latencies.size() - 1, m_latencies.size() * 99 / 100)] / 1e6;
        }
        owner.stop();
        co_return result;
    }

private:
    QString peerId(int i) const { return test::testTlsPair(i + 1).fingerprint; }

    // Members are spread over receiver threads: one thread's TLS reads would bound the figure
    // by this process rather than by the owner.
    void startReceivers()
    {
        const int count = std::clamp(QThread::idealThreadCount() / 2 - 1, 1, 4);
        for (int t = 0; t < count; ++t) {
            auto thread = std::make_unique<QThread>();
            thread->start();
            auto context = std::make_unique<QObject>();
            context->moveToThread(thread.get());
            m_receiverThreads.push_back(std::move(thread));
            m_receiverContexts.push_back(std::move(context));
        }
    }

    void stopReceivers()
    {
        for (size_t t = 0; t < m_receiverThreads.size(); ++t) {
            QObject *context = m_receiverContexts[t].get();
            // Sockets end on their own thread.
            QMetaObject::invokeMethod(
                context, [context] { qDeleteAll(context->findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly)); },
                Qt::BlockingQueuedConnection);
            m_receiverContexts[t]->deleteLater();
            m_receiverContexts[t].release();
            m_receiverThreads[t]->quit();
            m_receiverThreads[t]->wait();
        }
        m_receiverThreads.clear();
        m_receiverContexts.clear();
    }

    void openSocket(int i)
    {
        QObject *context = m_receiverContexts[size_t(i) % m_receiverContexts.size()].get();
        QMetaObject::invokeMethod(context, [this, i, context] { openSocketHere(i, context); });
    }

    void openSocketHere(int i, QObject *context)
    {
        auto *raw = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, context);
        const auto &tls = test::testTlsPair(i + 1);
        raw->setSslConfiguration(clientTlsConfiguration(tls.keyPem, tls.certificatePem));
        // The owner is self-signed: only its own certificate passes.
        const QString expected = m_owner.fingerprint;
        QObject::connect(raw, &QWebSocket::sslErrors, raw, [raw, expected](const QList<QSslError> &) {
            if (certificateFingerprint(raw->sslConfiguration().peerCertificate().toDer()) == expected)
                raw->ignoreSslErrors();
        });
        QObject::connect(raw, &QWebSocket::connected, raw, [this, raw, i] {
            {
                const std::lock_guard lock(m_mutex);
                m_sockets[size_t(i)] = raw;
            }
            // The reference reads none.
            const Json frame{{"peerId", peerId(i).toStdString()},
                             {"alias", "Member"},
                             {"subscribe", Json::array({m_roomId.toStdString()})}};
            raw->sendTextMessage(QString::fromUtf8(serializeJson(frame)));
            ++m_subscribed;
        });
        QObject::connect(raw, &QWebSocket::textMessageReceived, raw, [this](const QString &text) { delivered(text); });
        raw->open(QUrl(u"wss://127.0.0.1:"_s + QString::number(m_owner.port) + u"/api/kelmarin/v1/events"_s));
    }

    // The message text of an event frame, found without parsing the frame: a parse of every
    // frame made the receivers, not the server, the limit with 100 members. The texts sent here
    // need no escapes, and "text" is a key only in the payload.
    static QString messageText(const QString &frame)
    {
        static const QString key = u"\"text\":\""_s;
        const qsizetype start = frame.indexOf(key);
        if (start < 0)
            return {};
        const qsizetype from = start + key.size();
        const qsizetype end = frame.indexOf(u'"', from);
        return end < 0 ? QString() : frame.mid(from, end - from);
    }

    // On a receiver thread.
    void delivered(const QString &text)
    {
        const qint64 at = m_clockStarted ? m_clock.nsecsElapsed() : 0;
        const QString body = messageText(text);
        if (body.isEmpty())
            return;
        if (body == u"probe"_s) {
            ++m_probe;
            return;
        }
        const std::lock_guard lock(m_mutex);
        const auto sent = m_pending.find(body);
        if (sent == m_pending.end())
            return;
        if (m_measuring) {
            m_latencies.push_back(at - sent->postedAt);
            m_lastDelivery = at;
        }
        if (--sent->remaining == 0)
            m_pending.erase(sent);
    }

    QCoro::Task<void> postOne(int poster, QString text)
    {
        RoomMessageDto message;
        message.roomId = m_roomId;
        message.messageId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        message.senderPeerId = peerId(poster);
        message.clientCreatedAt = QDateTime::currentMSecsSinceEpoch();
        message.kind = RoomMessageKind::text;
        message.text = text;
        auto posting = m_clients[poster]->postMessage(message, m_owner);
        co_await posting;
    }

    QCoro::Task<void> runPoster(int poster, int count, bool measured)
    {
        for (int k = 0; k < count; ++k) {
            const QString text = u"%1-%2-%3"_s.arg(measured ? u"m"_s : u"w"_s).arg(poster).arg(k);
            const qint64 at = m_clockStarted ? m_clock.nsecsElapsed() : 0;
            {
                const std::lock_guard lock(m_mutex);
                m_pending.insert(text, Pending{at, m_members});
            }
            auto posting = postOne(poster, text);
            co_await posting;
            if (measured && ++m_answered == 1000) {
                m_rssAt1000KiB = rssKiB(m_ownerPid);
                m_threadsAt1000 = threadsCpu(m_ownerPid);
                m_at1000Ns = m_clock.nsecsElapsed();
            }
            if (m_clockStarted && m_clock.elapsed() > caseLimitSeconds * 1000)
                co_return;
        }
    }

    QCoro::Task<void> runPosters(int count, bool measured)
    {
        int running = posters;
        for (int p = 0; p < posters; ++p) {
            auto task = [](FanoutCase *self, int p, int count, bool measured, int *running) -> QCoro::Task<void> {
                auto posting = self->runPoster(p, count, measured);
                co_await posting;
                --*running;
            };
            detached(task(this, p, count, measured, &running), log, u"Poster"_s);
        }
        auto finished = waitUntil([&running] { return running == 0; }, caseLimitSeconds * 1000);
        co_await finished;
    }

    static QCoro::Task<bool> waitUntil(std::function<bool()> condition, int limitMs)
    {
        QDeadlineTimer deadline(limitMs);
        while (!condition()) {
            if (deadline.hasExpired())
                co_return false;
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        co_return true;
    }

    struct Pending
    {
        qint64 postedAt = 0;
        int remaining = 0;
    };

    int m_members;
    int m_perPoster;
    bool m_reference;
    std::vector<QWebSocket *> m_sockets;
    Device m_owner;
    QString m_roomId;
    std::vector<std::unique_ptr<GroupHttpClient>> m_clients;
    std::vector<std::unique_ptr<QThread>> m_receiverThreads;
    std::vector<std::unique_ptr<QObject>> m_receiverContexts;
    std::atomic<int> m_subscribed = 0;
    std::atomic<int> m_probe = 0;
    // Shared with the receiver threads.
    std::mutex m_mutex;
    QHash<QString, Pending> m_pending;
    std::vector<qint64> m_latencies;
    QElapsedTimer m_clock;
    std::atomic<bool> m_clockStarted = false;
    qint64 m_firstPost = 0;
    qint64 m_lastDelivery = 0;
    std::atomic<bool> m_measuring = false;
    int m_answered = 0;
    qint64 m_ownerPid = 0;
    qint64 m_rssAt1000KiB = 0;
    QHash<qint64, ThreadCpu> m_threadsAt1000;
    qint64 m_at1000Ns = 0;
};

QString loadAverage()
{
    QFile load(u"/proc/loadavg"_s);
    return load.open(QIODevice::ReadOnly) ? QString::fromLatin1(load.readAll().split(' ').mid(0, 3).join(' ')) : QString();
}

int bench(int perPoster, const QList<int> &memberCounts)
{
    std::printf("%d posters x %d messages after %d warm-up, %d cores, T = %d socket threads, load %s\n", posters,
                perPoster, warmUpMessages, QThread::idealThreadCount(), socketThreadCount(), qPrintable(loadAverage()));
    std::printf("%-10s %10s %8s %8s %8s %8s %12s %12s %9s %11s %11s\n", "members", "msg/s", "goal", "p50 ms", "p99 ms",
                "goal", "RSS@1000 MiB", "RSS@end MiB", "growth", "main us/msg", "io us/msg");
    const auto measure = [perPoster](int members, bool reference) {
        FanoutCase fanout(members, perPoster, reference);
        CaseResult r;
        try {
            r = test::awaitResult(fanout.run());
        } catch (const std::exception &error) {
            std::printf("%d members: %s\n", members, qPrintable(errorText(error)));
        }
        return r;
    };
    bool allMet = true;
    for (int members : memberCounts) {
        const CaseResult r = measure(members, false);
        // In the same run, so that the machine's load is alike.
        const CaseResult ref = measure(members, true);
        const double share = ref.messagesPerSecond > 0 ? r.messagesPerSecond / ref.messagesPerSecond : 0;
        const double rateGoal = members <= 20 ? 2000 : 1000;
        const double p99Goal = members <= 20 ? 50 : 150;
        const double growth = r.rssAtEndMiB - r.rssAt1000MiB;
        const bool met = r.complete && r.messagesPerSecond >= rateGoal && r.p99Ms < p99Goal && growth < 20 && share >= 0.5;
        allMet = allMet && met;
        std::printf("%-10d %10.1f %8.0f %8.2f %8.2f %8.0f %12.1f %12.1f %9.1f %11.0f %11.0f %s\n", members,
                    r.messagesPerSecond, rateGoal, r.p50Ms, r.p99Ms, p99Goal, r.rssAt1000MiB, r.rssAtEndMiB, growth,
                    r.ownerCpuUsPerMessage, r.socketCpuUsPerMessage,
                    !r.complete ? qPrintable(u"INCOMPLETE (%1 of %2 deliveries)"_s.arg(r.delivered).arg(r.expected))
                                : qPrintable(u"%1 of the reference, %2"_s.arg(share, 0, 'f', 2).arg(met ? u"met"_s : u"missed"_s)));
        std::printf("%-10s %10.1f %8s %8.2f %8.2f %8s %12.1f %12.1f %9.1f %11.0f %11s %s\n",
                    qPrintable(u"%1 ref"_s.arg(members)), ref.messagesPerSecond, "", ref.p50Ms, ref.p99Ms, "",
                    ref.rssAt1000MiB, ref.rssAtEndMiB, ref.rssAtEndMiB - ref.rssAt1000MiB, ref.ownerCpuUsPerMessage, "",
                    ref.complete ? "" : "INCOMPLETE");
        std::printf("  owner threads: %s\n  reference threads: %s\n  load %s\n", qPrintable(r.threads), qPrintable(ref.threads),
                    qPrintable(loadAverage()));
        std::fflush(stdout);
    }
    std::printf("goals %s\n", allMet ? "met" : "missed");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    initLogger(LogLevel::Warning);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == u"--owner"_s)
        return serveOwner(quint16(args[2].toUInt()));
    if (args.size() >= 3 && args[1] == u"--reference"_s)
        return serveReference(quint16(args[2].toUInt()));
    const int perPoster = args.size() >= 2 && args[1].toInt() > 0 ? args[1].toInt() : 1000;
    QList<int> counts;
    for (int i = 2; i < args.size(); ++i) {
        if (args[i].toInt() > 0)
            counts << args[i].toInt();
    }
    return bench(perPoster, counts.isEmpty() ? QList<int>{20, 100} : counts);
}
