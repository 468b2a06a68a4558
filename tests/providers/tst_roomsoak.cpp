// The room owner through a minute of hostile load, each party on a host of its own on a private
// LAN of network namespaces: the owner, a process of its own on the real providers (host 1); 100
// members and one member that stops reading, all in this process (host 2); a flood of sockets that
// never become sessions, WebSockets and silent or slow HTTP connections, bounded in count (host 3);
// and a host that asks the owner for its info again and again (host 4). Every member must get
// every event frame in order and without a gap, every info call must be answered, and the owner
// must give back what the flood took. Its goals (each info call within a second, the owner's
// resident memory back to within a fifth of where it began) are wall-clock and memory figures:
// bench_room_soak runs this program with them held (VARNESK_SOAK_GOALS=1); here they are printed
// and only a leak is a failure.

#include "../../bench/ownerprocess.h"

#include "core/group/grouphttpclient.h"
#include "framework/heaptuning.h"
#include "framework/json.h"
#include "framework/logger.h"
#include "models/group/dto/roommessagedto.h"
#include "support/awaitresult.h"
#include "support/netns.h"
#include "support/procstatus.h"
#include "support/rawhttpclient.h"
#include "support/testtls.h"
#include "support/websocketframes.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace std::chrono_literals;
using test::awaitResult;
using test::pumpUntil;

namespace {

constexpr int members = 100;
constexpr std::chrono::seconds soakTime = 60s;
// What the owner must hold to under that load, as goals.
constexpr std::chrono::milliseconds infoAnswerLimit = 1000ms;
constexpr double memoryReturnFactor = 1.2;
// Without the goals: the flood's sockets leaked would hold far more than this.
constexpr double memoryLeakFactor = 1.5;

bool goalsHeld()
{
    return qEnvironmentVariableIntValue("VARNESK_SOAK_GOALS") == 1;
}

// Posts: a few members take turns, one post begun a tick while fewer than postsInFlight wait. The
// texts are long enough that the member that stops reading passes the owner's bound on what may
// wait for one socket (a few MiB) well within the minute.
constexpr int posters = 4;
constexpr int postsInFlight = 2;
constexpr std::chrono::milliseconds postTick = 40ms;
constexpr qsizetype textBytes = 8 * 1024;
// Before the minute, as fast as the owner answers: the owner's caches (its store's among them)
// fill to where they stay, so that where its memory begins is where serving leaves it.
constexpr int warmUpPosts = 400;
constexpr std::chrono::milliseconds warmUpTick = 5ms;

// The flood's bounds: more sockets with a certificate than the owner lets one address hold
// without a session, and each slot opens again a while after the owner ends it.
constexpr int floodWebSocketsWithCertificate = 150;
constexpr int floodWebSocketsWithoutCertificate = 20;
constexpr int floodSilentConnections = 64;
constexpr int floodSlowBodies = 16;
constexpr std::chrono::milliseconds floodReopenDelay = 1000ms;
constexpr std::chrono::milliseconds floodRampStep = 10ms;
constexpr std::chrono::milliseconds slowBodyByteEvery = 2000ms;
// The info prober's pause between calls.
constexpr std::chrono::milliseconds probePause = 100ms;

// Bounds for waits that end at an event, never margins.
constexpr int eventLimitMs = 120'000;
constexpr quint16 ownerPort = 53317;
constexpr int ownerHost = 1, memberHost = 2, floodHost = 3, probeHost = 4;

QString eventsUrl(const QString &address, quint16 port)
{
    return u"wss://"_s + address + u':' + QString::number(port) + u"/api/kelmarin/v1/events"_s;
}

// A pause in a helper process, with the event loop running.
void pause(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Host 3: holds up to its bounds of sockets that never become sessions until the time is up,
// opening each slot again a while after the owner ends it; prints "FLOODED <opened> <ended>".
class Flood : public QObject
{
public:
    Flood(QString address, quint16 port) : m_address(std::move(address)), m_port(port)
    {
        m_noCertificate = QSslConfiguration::defaultConfiguration();
        m_noCertificate.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_certificate = m_noCertificate;
        // A device the owner has never seen: its certificate passes the handshake, no session.
        m_certificate.setLocalCertificate(test::testTlsPair(0).certificate);
        m_certificate.setPrivateKey(test::testTlsPair(0).key);
    }

    // The slots open one after another over the first seconds, as fast as they churn later.
    void start()
    {
        std::vector<std::function<void()>> slots;
        for (int i = 0; i < floodWebSocketsWithCertificate; ++i)
            slots.push_back([this] { openWebSocket(true); });
        for (int i = 0; i < floodWebSocketsWithoutCertificate; ++i)
            slots.push_back([this] { openWebSocket(false); });
        for (int i = 0; i < floodSilentConnections; ++i)
            slots.push_back([this] { openSilent(); });
        for (int i = 0; i < floodSlowBodies; ++i)
            slots.push_back([this] { openSlowBody(); });
        for (size_t i = 0; i < slots.size(); ++i)
            QTimer::singleShot(floodRampStep * int(i), this, slots[i]);
    }
    void stop() { m_stopped = true; }
    int opened() const { return m_opened; }
    int ended() const { return m_ended; }

private:
    // Runs reopen once, later, when the socket ends or fails however it reports it.
    void onEnd(QObject *socket, std::function<void()> reopen)
    {
        auto once = std::make_shared<bool>(false);
        auto end = [this, socket, reopen, once] {
            if (std::exchange(*once, true))
                return;
            ++m_ended;
            socket->deleteLater();
            QTimer::singleShot(floodReopenDelay, this, [this, reopen] {
                if (!m_stopped)
                    reopen();
            });
        };
        if (auto *web = qobject_cast<QWebSocket *>(socket)) {
            connect(web, &QWebSocket::disconnected, this, end);
            connect(web, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, end);
        } else if (auto *tcp = qobject_cast<QAbstractSocket *>(socket)) {
            connect(tcp, &QAbstractSocket::disconnected, this, end);
            connect(tcp, &QAbstractSocket::errorOccurred, this, end);
        }
        ++m_opened;
    }

    void openWebSocket(bool certificate)
    {
        auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        socket->setSslConfiguration(certificate ? m_certificate : m_noCertificate);
        onEnd(socket, [this, certificate] { openWebSocket(certificate); });
        socket->open(QUrl(eventsUrl(m_address, m_port)));
    }

    // Connects and says nothing, not even a TLS hello.
    void openSilent()
    {
        auto *socket = new QTcpSocket(this);
        onEnd(socket, [this] { openSilent(); });
        socket->connectToHost(m_address, m_port);
    }

    // A request head announcing a body, then a byte of it now and then.
    void openSlowBody()
    {
        auto *socket = new QSslSocket(this);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        onEnd(socket, [this] { openSlowBody(); });
        connect(socket, &QSslSocket::encrypted, socket, [socket] {
            socket->write("POST /api/trelvo/v2/register HTTP/1.1\r\nHost: owner\r\nContent-Length: 100000\r\n\r\n");
            auto *drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [socket] { socket->write("{"); });
            drip->start(slowBodyByteEvery);
        });
        connect(socket, &QSslSocket::readyRead, socket, [socket] { socket->readAll(); });
        socket->connectToHostEncrypted(m_address, m_port);
    }

    QString m_address;
    quint16 m_port;
    QSslConfiguration m_certificate;
    QSslConfiguration m_noCertificate;
    bool m_stopped = false;
    int m_opened = 0;
    int m_ended = 0;
};

int runFlood(const QStringList &arguments)
{
    Flood flood(arguments.value(0), quint16(arguments.value(1).toUInt()));
    flood.start();
    pause(std::chrono::seconds(arguments.value(2).toInt()));
    flood.stop();
    std::printf("FLOODED %d %d\n", flood.opened(), flood.ended());
    std::fflush(stdout);
    return 0;
}

// Host 4: one info call on a new connection after another until the time is up, each timed from
// the connect to the whole answer; prints "SLOW <ms>" for each past the limit and then
// "PROBED <calls> <worst ms> <failed>".
int runProber(const QStringList &arguments)
{
    const QString address = arguments.value(0);
    const quint16 port = quint16(arguments.value(1).toUInt());
    const qint64 limitMs = std::chrono::milliseconds(std::chrono::seconds(arguments.value(2).toInt())).count();
    QElapsedTimer running;
    running.start();
    int calls = 0, failed = 0;
    qint64 worst = 0;
    while (running.elapsed() < limitMs) {
        QElapsedTimer call;
        call.start();
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(address, port);
        bool answered = false;
        if (socket.waitForEncrypted(eventLimitMs)) {
            socket.write("GET /api/trelvo/v2/info HTTP/1.1\r\nHost: owner\r\n\r\n");
            QByteArray answer;
            qsizetype headEnd = -1;
            qint64 length = -1;
            while (socket.waitForReadyRead(eventLimitMs)) {
                answer += socket.readAll();
                if (headEnd < 0 && (headEnd = answer.indexOf("\r\n\r\n")) >= 0) {
                    for (const QByteArray &line : answer.left(headEnd).split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                }
                if (headEnd >= 0 && length >= 0 && answer.size() >= headEnd + 4 + length) {
                    answered = answer.startsWith("HTTP/1.1 200") && answer.mid(headEnd + 4).contains("\"alias\"");
                    break;
                }
            }
        }
        const qint64 took = call.elapsed();
        ++calls;
        failed += answered ? 0 : 1;
        worst = std::max(worst, took);
        if (took > infoAnswerLimit.count() || !answered) {
            std::printf("SLOW %lld%s at %lld s\n", static_cast<long long>(took), answered ? "" : " (no answer)",
                        static_cast<long long>(running.elapsed() / 1000));
            std::fflush(stdout);
        }
        socket.abort();
        pause(probePause);
    }
    std::printf("PROBED %d %lld %d\n", calls, static_cast<long long>(worst), failed);
    std::fflush(stdout);
    return 0;
}

int role(const QString &name, const QStringList &arguments)
{
    initLogger(LogLevel::Warning);
    if (name == u"owner"_s) {
        // As the application starts and runs.
        tuneHeapForStreaming();
        const HeapTrimmer trimmer;
        return roombench::serveRoomOwner(ownerPort, {}, {}, QHostAddress(QHostAddress::AnyIPv4));
    }
    if (name == u"flood"_s)
        return runFlood(arguments);
    if (name == u"prober"_s)
        return runProber(arguments);
    return 2;
}

QString peerId(int identity)
{
    return test::testTlsPair(identity).fingerprint;
}

QSslConfiguration memberTls(int identity)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setLocalCertificate(test::testTlsPair(identity).certificate);
    config.setPrivateKey(test::testTlsPair(identity).key);
    return config;
}

// A member's events socket that keeps the sequence number of every message event it gets.
class Member
{
public:
    Member(int identity, const QString &url, const QString &roomId)
    {
        socket.setSslConfiguration(memberTls(identity));
        QObject::connect(&socket, &QWebSocket::connected, [this, identity, roomId] {
            const Json frame{{"peerId", peerId(identity).toStdString()},
                             {"alias", "Member"},
                             {"subscribe", Json::array({roomId.toStdString()})}};
            socket.sendTextMessage(QString::fromUtf8(serializeJson(frame)));
        });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const Json event = Json::parse(text.toStdString(), nullptr, false);
            if (event.is_object() && event.value("type", "") == "messageCreated")
                seqs.push_back(event.value("roomSeq", qint64(-1)));
        });
        socket.open(QUrl(url));
    }
    bool has(qint64 seq) const { return std::find(seqs.rbegin(), seqs.rend(), seq) != seqs.rend(); }

    QWebSocket socket;
    std::vector<qint64> seqs;
};

// A member that subscribes and then stops reading. Its receive buffer is made small before it
// connects, so that the owner, not the kernels between them, holds what it does not take.
class StalledMember
{
public:
    bool open(const QString &address, quint16 port, int identity, const QString &roomId)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 || !socket.setSocketDescriptor(fd)) {
            ::close(fd);
            return false;
        }
        socket.setSslConfiguration(memberTls(identity));
        socket.startClientEncryption();
        if (!pumpUntil([this] { return socket.isEncrypted() || socket.state() != QAbstractSocket::ConnectedState; },
                       eventLimitMs)
            || !socket.isEncrypted())
            return false;
        socket.write("GET /api/kelmarin/v1/events HTTP/1.1\r\nHost: owner\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     "Sec-WebSocket-Version: 13\r\n\r\n");
        QByteArray head;
        QObject::connect(&socket, &QSslSocket::readyRead, &socket, [this, &head] { head += socket.readAll(); });
        if (!pumpUntil([&] { return head.contains("\r\n\r\n"); }, eventLimitMs) || !head.startsWith("HTTP/1.1 101"))
            return false;
        QObject::disconnect(&socket, &QSslSocket::readyRead, nullptr, nullptr);
        QObject::connect(&socket, &QSslSocket::readyRead, &socket, [this] { m_received += socket.readAll().size(); });
        const Json frame{{"peerId", peerId(identity).toStdString()},
                         {"alias", "Stalled"},
                         {"subscribe", Json::array({roomId.toStdString()})}};
        const QByteArray text = serializeJson(frame);
        socket.write(test::maskedFrame(1, true, text, quint64(text.size())));
        return true;
    }
    // Frames came after the subscription: the owner sends this socket its events.
    bool received() const { return m_received > 0; }
    // The kernel stops taking the owner's bytes once the little buffer is full.
    void stopReading()
    {
        QObject::disconnect(&socket, &QSslSocket::readyRead, nullptr, nullptr);
        socket.setReadBufferSize(1);
    }
    // Reads on, so that an end the owner made is seen.
    void readAgain()
    {
        QObject::connect(&socket, &QSslSocket::readyRead, &socket, [this] { socket.readAll(); });
        socket.setReadBufferSize(0);
        socket.readAll();
    }

    QSslSocket socket;

private:
    qint64 m_received = 0;
};

struct PostResult
{
    qint64 seq = -1;
    QString error;
};

QCoro::Task<PostResult> post(GroupHttpClient *client, RoomMessageDto message, Device owner)
{
    PostResult result;
    try {
        auto posting = client->postMessage(std::move(message), std::move(owner));
        const std::optional<RoomEventDto> event = co_await std::move(posting);
        if (event)
            result.seq = event->roomSeq;
        else
            result.error = u"answered 204"_s;
    } catch (const std::exception &error) {
        result.error = errorText(error);
    }
    co_return result;
}

qint64 rssKiB(qint64 pid)
{
    return test::procStatusKiB(pid, "VmRSS").value_or(-1);
}

} // namespace

class TestRoomSoak : public QObject
{
    Q_OBJECT

    Device m_owner;
    QString m_roomId;
    // The posting members' clients, by identity.
    std::vector<std::unique_ptr<GroupHttpClient>> m_posters;
    int m_inFlight = 0;
    int m_posted = 0;
    qint64 m_lastSeq = 0;
    QStringList m_postErrors;

    RoomMessageDto message(int poster, const QString &text) const
    {
        return RoomMessageDto{m_roomId,
                              QUuid::createUuid().toString(QUuid::WithoutBraces),
                              peerId(poster + 1),
                              QDateTime::currentMSecsSinceEpoch(),
                              RoomMessageKind::text,
                              text,
                              {}};
    }

    // Begins one post when fewer than the limit are waiting for their answer.
    void postNext()
    {
        if (m_inFlight >= postsInFlight)
            return;
        const int poster = m_posted % posters;
        ++m_inFlight;
        const QString text = u"%1 "_s.arg(m_posted) + QString(textBytes, u'x');
        ++m_posted;
        QCoro::connect(post(m_posters[size_t(poster)].get(), message(poster, text), m_owner), this,
                       [this](const PostResult &result) {
                           --m_inFlight;
                           if (!result.error.isEmpty())
                               m_postErrors << result.error;
                           m_lastSeq = std::max(m_lastSeq, result.seq);
                       });
    }

private Q_SLOTS:
    void ownerHoldsThroughAMinuteOfLoad()
    {
        test::NetnsLan lan(4);
        VARNESK_REQUIRE_NETNS(lan);
        QTemporaryDir home;
        const QString ownerAddress = test::NetnsLan::address(ownerHost);
        const QStringList ownerHome{u"HOME="_s + home.path(), u"XDG_DATA_HOME="_s + home.filePath(u"data"_s),
                                    u"XDG_CONFIG_HOME="_s + home.filePath(u"config"_s),
                                    u"XDG_CACHE_HOME="_s + home.filePath(u"cache"_s),
                                    QCoreApplication::applicationFilePath()};
        QProcess *owner = lan.start(ownerHost, u"env"_s, ownerHome + test::roleArguments(u"owner"_s));
        QStringList said;
        QVERIFY(test::waitForLine(
            *owner,
            [&said](const QString &line) {
                return (line.startsWith(u"PORT "_s) && !said.filter(u"FINGERPRINT "_s).isEmpty())
                    || (line.startsWith(u"FINGERPRINT "_s) && !said.filter(u"PORT "_s).isEmpty());
            },
            eventLimitMs, &said));
        // `ip netns exec` and `env` each become the program they run: the pid is the owner's.
        const qint64 ownerPid = owner->processId();
        m_owner.ip = ownerAddress;
        m_owner.port = ownerPort;
        m_owner.https = true;
        m_owner.version = u"2.1"_s;
        m_owner.alias = u"Owner"_s;
        m_owner.fingerprint = said.filter(u"FINGERPRINT "_s).value(0).section(u' ', 1);

        // Every member joins, the one that will stop reading last, each with the owner's approval
        // (given at once by the owner process).
        lan.enter(memberHost);
        const int stalledIdentity = members + 1;
        {
            GroupHttpClient first(roombench::identityOf(1));
            m_roomId = awaitResult(first.getDefaultRoom(m_owner)).roomId;
        }
        for (int identity = 1; identity <= stalledIdentity; ++identity) {
            auto client = std::make_unique<GroupHttpClient>(roombench::identityOf(identity));
            awaitResult(client->joinRoom(m_roomId, peerId(identity), u"Member %1"_s.arg(identity), m_owner));
            if (identity <= posters)
                m_posters.push_back(std::move(client));
        }

        // In waves, as members on one host that come up together.
        std::vector<std::unique_ptr<Member>> all;
        constexpr int wave = 16;
        const QString url = eventsUrl(ownerAddress, ownerPort);
        for (int first = 0; first < members; first += wave) {
            for (int i = first; i < std::min(members, first + wave); ++i)
                all.push_back(std::make_unique<Member>(i + 1, url, m_roomId));
            QVERIFY(pumpUntil(
                [&] {
                    return std::all_of(all.begin(), all.end(), [](const auto &m) {
                        return m->socket.state() == QAbstractSocket::ConnectedState;
                    });
                },
                eventLimitMs));
        }
        StalledMember stalled;
        QVERIFY(stalled.open(ownerAddress, ownerPort, stalledIdentity, m_roomId));
        // Everyone is subscribed once a text reaches them all.
        qint64 start = 0;
        for (int round = 0; round < 60 && start == 0; ++round) {
            const PostResult probe = awaitResult(post(m_posters[0].get(), message(0, u"probe"_s), m_owner));
            QVERIFY2(probe.error.isEmpty(), qPrintable(probe.error));
            if (pumpUntil(
                    [&] {
                        return stalled.received()
                            && std::all_of(all.begin(), all.end(), [&](const auto &m) { return m->has(probe.seq); });
                    },
                    2000))
                start = probe.seq;
        }
        QVERIFY2(start > 0, "the members never all subscribed");

        // The warm-up: where the owner's memory begins includes what serving the room takes.
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, this, [this] { postNext(); });
        ticks.start(warmUpTick);
        QVERIFY(pumpUntil([this] { return m_posted >= warmUpPosts; }, eventLimitMs));
        ticks.stop();
        QVERIFY(pumpUntil([this] { return m_inFlight == 0; }, eventLimitMs));
        QVERIFY2(m_postErrors.isEmpty(), qPrintable(m_postErrors.join(u"; "_s)));
        QVERIFY(pumpUntil([&] { return std::all_of(all.begin(), all.end(), [&](const auto &m) { return m->has(m_lastSeq); }); },
                          eventLimitMs));
        start = m_lastSeq;
        const qint64 rssBefore = rssKiB(ownerPid);
        const qint64 anonBefore = test::procStatusKiB(ownerPid, "RssAnon").value_or(-1);
        QVERIFY(rssBefore > 0);

        // The minute: posts, the member that stops reading, the flood and the prober at once.
        stalled.stopReading();
        const QString seconds = QString::number(soakTime.count());
        QProcess *flood = lan.start(floodHost, QCoreApplication::applicationFilePath(),
                                    test::roleArguments(u"flood"_s, {ownerAddress, QString::number(ownerPort), seconds}));
        QProcess *prober = lan.start(probeHost, QCoreApplication::applicationFilePath(),
                                     test::roleArguments(u"prober"_s, {ownerAddress, QString::number(ownerPort), seconds}));
        qint64 rssPeak = rssBefore;
        QTimer sample;
        connect(&sample, &QTimer::timeout, this, [&] { rssPeak = std::max(rssPeak, rssKiB(ownerPid)); });
        sample.start(250);
        ticks.start(postTick);
        QStringList probed, flooded;
        const auto ended = test::waitForLine(
            *prober, [](const QString &line) { return line.startsWith(u"PROBED "_s); },
            int(std::chrono::milliseconds(soakTime).count()) + eventLimitMs, &probed);
        ticks.stop();
        QVERIFY2(ended, qPrintable(probed.join(u"\n"_s)));
        QVERIFY(test::waitForLine(
            *flood, [](const QString &line) { return line.startsWith(u"FLOODED "_s); }, eventLimitMs, &flooded));
        QVERIFY(pumpUntil([this] { return m_inFlight == 0; }, eventLimitMs));
        QVERIFY(pumpUntil([&] { return std::all_of(all.begin(), all.end(), [&](const auto &m) { return m->has(m_lastSeq); }); },
                          eventLimitMs));
        const int soakPosts = m_posted - warmUpPosts;

        // The member that stopped reading was cut off by the owner; it sees so once it reads on.
        stalled.readAgain();
        QVERIFY2(pumpUntil([&] { return stalled.socket.state() == QAbstractSocket::UnconnectedState; }, eventLimitMs),
                 "the owner never cut off the member that stopped reading");

        // The flood's sockets are gone with its process; the owner gives back what they took.
        const double returnFactor = goalsHeld() ? memoryReturnFactor : memoryLeakFactor;
        qint64 rssAfter = rssKiB(ownerPid);
        {
            QTimer look;
            look.start(250);
            pumpUntil(
                [&] {
                    rssAfter = rssKiB(ownerPid);
                    return rssAfter <= qint64(double(rssBefore) * returnFactor);
                },
                eventLimitMs);
        }
        lan.leave();
        const qint64 anonAfter = test::procStatusKiB(ownerPid, "RssAnon").value_or(-1);

        const QStringList probe = ended->split(u' ');
        qInfo("%d posts of %lld bytes to %d members in %lld s; info calls %s, worst %s ms, %s failed; flood "
              "opened %s sockets, %s ended; owner RSS %lld MiB before, %lld MiB at most, %lld MiB after (anonymous %lld, then %lld MiB)",
              soakPosts, static_cast<long long>(textBytes), members, static_cast<long long>(soakTime.count()),
              qPrintable(probe.value(1)), qPrintable(probe.value(2)), qPrintable(probe.value(3)),
              qPrintable(flooded.last().section(u' ', 1, 1)), qPrintable(flooded.last().section(u' ', 2, 2)),
              rssBefore / 1024, rssPeak / 1024, rssAfter / 1024, anonBefore / 1024, anonAfter / 1024);

        QVERIFY2(m_postErrors.isEmpty(), qPrintable(m_postErrors.join(u"; "_s)));
        // Every member got every event of the minute, in order and without a gap.
        for (const auto &member : all) {
            std::vector<qint64> seen;
            std::copy_if(member->seqs.begin(), member->seqs.end(), std::back_inserter(seen),
                         [&](qint64 seq) { return seq > start; });
            std::vector<qint64> expected(size_t(m_lastSeq - start));
            std::iota(expected.begin(), expected.end(), start + 1);
            QCOMPARE(seen, expected);
        }
        QVERIFY2(probe.value(3) == u"0"_s, qPrintable(probed.join(u"\n"_s)));
        if (goalsHeld())
            QVERIFY2(probe.value(2).toLongLong() <= infoAnswerLimit.count(), qPrintable(probed.join(u"\n"_s)));
        QVERIFY2(rssAfter <= qint64(double(rssBefore) * returnFactor),
                 qPrintable(u"owner RSS %1 KiB before, %2 KiB after"_s.arg(rssBefore).arg(rssAfter)));
        owner->kill();
    }
};

VARNESK_TEST_MAIN_WITH_ROLES(TestRoomSoak, role)
#include "tst_roomsoak.moc"
