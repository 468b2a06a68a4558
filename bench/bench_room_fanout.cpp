// Room fan-out: an owner process pushes every committed message of one room to N subscribed
// members over WebSockets on HTTPS (loopback). This process holds the members, each with its
// own client certificate; 10 of them post texts in a closed loop (the next post when the previous
// one is answered) after a warm-up. Prints messages per second from the first post to the last
// delivery, p50/p99 of post-to-delivery time over all members, and the owner's resident memory
// after message 1,000 and after the last. Each count has a reference row beside it: the same
// event frames, sent by the posters over their own sockets, broadcast by a bare WebSocket server
// over the same TLS connections; the owner's rate should be at least half of it.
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

// The reference: every text frame any socket sends goes to every socket, on one thread.
int serveReference(quint16 port)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const auto &tls = test::testTlsPair(0);
    QWebSocketServer server(u"reference"_s, QWebSocketServer::SecureMode);
    server.setSslConfiguration(serverTlsConfiguration(tls.keyPem, tls.certificatePem));
    QList<QWebSocket *> sockets;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket *socket = server.nextPendingConnection()) {
            sockets << socket;
            QObject::connect(socket, &QWebSocket::textMessageReceived, [&sockets](const QString &text) {
                for (QWebSocket *member : std::as_const(sockets))
                    member->sendTextMessage(text);
            });
            QObject::connect(socket, &QWebSocket::disconnected, [&sockets, socket] {
                sockets.removeOne(socket);
                socket->deleteLater();
            });
        }
    });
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

// The CPU time of the owner's socket threads together, which write the members' frames.
qint64 socketThreadsCpuMs(qint64 pid)
{
    qint64 total = 0;
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + u"/comm"_s));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("socket-io"))
            total += test::procCpuMs(pid, tid.toLongLong()).value_or(0);
    }
    return total;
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
        if (m_reference) {
            m_roomId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        } else {
            for (int i = 0; i < m_members; ++i)
                m_clients.push_back(std::make_unique<GroupHttpClient>(identityOf(i + 1)));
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
            result.ownerCpuUsPerMessage = double(test::procCpuMs(m_ownerPid, m_ownerPid).value_or(0) - m_cpuAt1000Ms) * 1000
                / double(m_answered - 1000);
            result.socketCpuUsPerMessage = double(socketThreadsCpuMs(m_ownerPid) - m_socketCpuAt1000Ms) * 1000
                / double(m_answered - 1000);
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
            // The reference server would pass a subscribe frame on to everyone.
            if (!m_reference) {
                const Json frame{{"peerId", peerId(i).toStdString()},
                                 {"alias", "Member"},
                                 {"subscribe", Json::array({m_roomId.toStdString()})}};
                raw->sendTextMessage(QString::fromUtf8(serializeJson(frame)));
            }
            ++m_subscribed;
        });
        QObject::connect(raw, &QWebSocket::textMessageReceived, raw, [this, i](const QString &text) { delivered(i, text); });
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
    void delivered(int member, const QString &text)
    {
        const qint64 at = m_clockStarted ? m_clock.nsecsElapsed() : 0;
        const QString body = messageText(text);
        if (body.isEmpty())
            return;
        // On the reference a post is answered when its poster's own socket has it back.
        if (m_reference && member < posters) {
            QMetaObject::invokeMethod(this, [this, body] {
                if (const auto waiting = m_echoes.find(body); waiting != m_echoes.end())
                    waiting->complete();
            });
        }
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
        if (m_reference) {
            auto echoing = echo(poster, message);
            co_await echoing;
            co_return;
        }
        auto posting = m_clients[poster]->postMessage(message, m_owner);
        co_await posting;
    }

    // The event frame the owner would broadcast for the message, sent by its poster.
    QCoro::Task<void> echo(int poster, RoomMessageDto message)
    {
        const RoomEventDto event{QUuid::createUuid().toString(QUuid::WithoutBraces), m_roomId, m_owner.fingerprint, 1,
                                 ++m_seq, RoomEventType::messageCreated, message.toJson()};
        const QString frame = QString::fromUtf8(serializeJson(event.toJson()));
        QWebSocket *socket = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            socket = m_sockets[size_t(poster)];
        }
        Completer<void> echoed;
        m_echoes.insert(message.text, echoed);
        QMetaObject::invokeMethod(socket, [socket, frame] { socket->sendTextMessage(frame); });
        const SharedFuture<void> back = echoed.future();
        co_await back;
        m_echoes.remove(message.text);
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
                m_cpuAt1000Ms = test::procCpuMs(m_ownerPid, m_ownerPid).value_or(0);
                m_socketCpuAt1000Ms = socketThreadsCpuMs(m_ownerPid);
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
    // Main thread: the reference's posts waiting for their echo, by text.
    QHash<QString, Completer<void>> m_echoes;
    qint64 m_seq = 0;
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
    qint64 m_cpuAt1000Ms = 0;
    qint64 m_socketCpuAt1000Ms = 0;
};

int bench(int perPoster, const QList<int> &memberCounts)
{
    std::printf("%d posters x %d messages after %d warm-up, %d cores\n", posters, perPoster, warmUpMessages,
                QThread::idealThreadCount());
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
