/*
 * Runs the HTTP server on loopback and checks what real clients see of its routing, message
 * framing, time limits, connection caps, TLS and WebSocket handover. Free coroutines and a few
 * fixture members serve as route handlers; a test starts a server with chosen limits, talks to it,
 * then reads the answer or the state a handler left in the fixture. Server and event-driven
 * clients share the test's thread, so the server advances only while that thread's event loop
 * runs, and blocking peers go on a second thread. Several helpers read or change state of the
 * whole process, such as peak memory and the descriptor limit, so tests using them depend on
 * restoring it. The binary also starts itself as a child for one check that needs a fresh process.
 */
#include "framework/errors.h"
#include "framework/http/router.h"
#include "framework/http/serverwebsocket.h"
#include "framework/http/simpleserver.h"
#include "support/rawhttpclient.h"
#include "support/testtls.h"
#include "support/websocketframes.h"

#include <QProcess>
#include <QWebSocket>
#include <QtTest>

#include <qcoro/qcorotimer.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

using namespace Qt::StringLiterals;
using namespace varnesk;
using varnesk::test::RawHttpClient;
using varnesk::test::RawResponse;
using varnesk::test::maskedFrame;
using varnesk::test::pumpUntil;

namespace {

// Answers with the path parameters the router attached to the request, so a test sees both which
// route matched and how the segments were cut. A route without parameters gives an empty object,
// which routerAnswers expects as {}.
QCoro::Task<void> answerParams(HttpRequest &request)
{
    Json body = Json::object();
    const auto params = PathParamAttach::read(request);
    QStringList names = params.keys();
    // Sorting fixes the order of the JSON members, so that the tests can compare the body as plain
    // text: /files/r/a gives attachmentId before roomId although the path names roomId first.
    names.sort();
    for (const QString &name : std::as_const(names))
        body[jsonKey(name)] = toJson(params.value(name));
    co_await request.respondJson(200, body);
}

QCoro::Task<void> answerQuery(HttpRequest &request)
{
    // A missing pin is answered as "-", which keeps it distinct from a pin that is present but
    // empty.
    co_await request.respondJson(200, JsonMessage(request.queryParameter(u"pin").value_or(u"-"_s)));
}

// Throws before anything is sent, which leaves the router free to answer 500 in the handler's
// place. The co_return that follows is what makes this function a coroutine; without it, it would
// need to return a Task itself.
QCoro::Task<void> failBeforeAnswer(HttpRequest &)
{
    throw FormatException(u"broken"_s);
    co_return;
}

// Announces 100 bytes, delivers 10 and then throws. By then the status line may be out, so no
// error answer can follow; failureAfterHeadDropsConnection expects the connection to be dropped
// instead.
QCoro::Task<void> failAfterHead(HttpRequest &request)
{
    // Captured by reference by the source below. This is sound because the counter lives in this
    // coroutine's frame, which stays suspended in respondStream for as long as the source is being
    // asked for chunks.
    int calls = 0;
    ChunkSource source = [&calls]() -> QCoro::Task<std::optional<QByteArray>> {
        if (++calls > 1)
            throw SocketException(u"disk gone"_s);
        co_return QByteArray(10, 'x');
    };
    co_await request.respondStream(200, {}, source, 100);
}

// Echoes the body as text; a failed read is answered 400 with its message, as handlers do.
QCoro::Task<void> echoText(HttpRequest &request)
{
    // Stays disengaged only when the read throws. An empty body gives an engaged empty string and
    // is answered 200, so the test further down has to look at the optional and not at the text.
    std::optional<QString> text;
    QString error;
    try {
        text = co_await request.readAsString();
    } catch (const VarneskException &e) {
        // C++ does not allow co_await inside a catch block, so the message is kept and the 400 is
        // sent after the block has ended.
        error = e.message();
    }
    if (!text) {
        co_await request.respondJson(400, JsonMessage(error));
        co_return;
    }
    co_await request.respondJson(200, JsonMessage(*text));
}

QCoro::Task<void> answerNoContent(HttpRequest &request)
{
    co_await request.respondJson(204);
}

// Reports what the server knows of its peer. Tests use the fingerprint to check client
// certificates and the ip to check which loopback address a connection was counted under; without
// a client certificate the fingerprint is JSON null.
QCoro::Task<void> answerIdentity(HttpRequest &request)
{
    Json body = Json::object();
    body["fingerprint"] = toJson(request.clientFingerprint());
    body["ip"] = toJson(request.ip());
    co_await request.respondJson(200, body);
}

// Streams one text in three chunks. With ?length in the query the total is announced up front, 6 +
// 5 + 5 = 16 bytes; without it the length is unknown and the answer has to be sent chunked.
QCoro::Task<void> streamOut(HttpRequest &request)
{
    const bool withLength = request.queryParameter(u"length").has_value();
    // Held by shared pointer, so that copies of the source draw from one list. Each call removes
    // the chunk it returns, and an empty list turns into nullopt, which ends the stream.
    auto parts = std::make_shared<QList<QByteArray>>();
    for (const char *part : {"alpha-", "beta-", "gamma"})
        parts->append(QByteArray(part));
    ChunkSource source = [parts]() -> QCoro::Task<std::optional<QByteArray>> {
        if (parts->isEmpty())
            co_return std::nullopt;
        co_return parts->takeFirst();
    };
    HttpHeaders headers;
    headers.append({QByteArray("content-type"), QByteArray("text/plain")});
    co_await request.respondStream(200, headers, source,
                                   withLength ? std::optional<qint64>(16) : std::nullopt);
}

QCoro::Task<void> slowHandler(HttpRequest &request)
{
    // Longer than every peer time limit of the test server: only the peer's silence counts.
    co_await QCoro::sleepFor(std::chrono::milliseconds(700));
    co_await request.respondJson(200, JsonMessage(u"late"_s));
}

// Length after which the pattern starts again, 1048576 bytes. The sender in
// gigabyteBodyInBoundedMemory and the checker in countBody must use the same value, or intact
// comes out false.
constexpr int patternBlock = 1 << 20;

// Byte i of a pattern body is i % 251 within each block of patternBlock bytes.
const QByteArray &patternBytes()
{
    // Built once, on first use. The language makes this initialisation safe between threads, which
    // matters because the sending thread and the server's thread both read the table.
    static const QByteArray bytes = [] {
        // Two blocks long, so that a comparison may start anywhere in the first block and run for
        // up to a whole block without wrapping. For example, 20 bytes from offset 1048570 end at
        // 1048590, well inside the 2097152 bytes.
        QByteArray b(2 * patternBlock, Qt::Uninitialized);
        for (int i = 0; i < b.size(); ++i)
            b[i] = char((i % patternBlock) % 251);
        return b;
    }();
    return bytes;
}

// Reads a body without keeping it, as the file saver does, checking each byte in place.
QCoro::Task<void> countBody(HttpRequest &request)
{
    ChunkSource source = request.body();
    qint64 total = 0;
    // Once false it stays false, as the && below then skips the comparison, but the loop goes on
    // reading so that size still tells how much arrived.
    bool intact = true;
    while (auto chunk = co_await source()) {
        // Compares a chunk in pieces of at most one block, because the table covers no more than
        // that from an arbitrary offset.
        for (qsizetype at = 0; at < chunk->size(); at += patternBlock) {
            const qsizetype length = qMin<qsizetype>(patternBlock, chunk->size() - at);
            // Position within the pattern, counted from the start of the body and not of the
            // chunk. Chunks may be cut anywhere: after 1500000 bytes the next chunk is compared
            // from offset 451424.
            const qsizetype offset = (total + at) % patternBlock;
            intact = intact && std::memcmp(chunk->constData() + at, patternBytes().constData() + offset, size_t(length)) == 0;
        }
        total += chunk->size();
    }
    Json body = Json::object();
    body["size"] = total;
    body["intact"] = intact;
    co_await request.respondJson(200, body);
}

// Reads the highest resident size the kernel has recorded for this process, in KiB. It covers the
// whole process, so memory used by a test's own client or sender counts as well. Gives -1 when the
// status has no such line.
qint64 peakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long. stoll skips the blanks after it and stops at the unit,
        // so the rest of the line needs no trimming.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return -1;
}

// Peak RSS restarts from the current size, so a peak read afterwards is the caller's own.
qint64 resetPeakRssKiB()
{
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    // The temporary stream above is flushed and closed at the end of its own block, so the kernel
    // has taken the reset before the new peak is read.
    return peakRssKiB();
}

// Runs blocking work on a thread of its own while this thread's event loop serves it.
bool runBesideLoop(const std::function<void()> &work, int timeoutMs)
{
    // Set by the worker and polled by this thread, hence atomic. It is a local the worker refers
    // to, as is whatever `work` captured, so this function must not return before the join.
    std::atomic_bool done = false;
    std::thread worker([&] {
        work();
        done = true;
        // An empty call queued to the application object. It does nothing itself but wakes this
        // thread's event loop, so that the finished work is noticed without waiting for some other
        // event.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    const bool finished = pumpUntil([&] { return done.load(); }, timeoutMs);
    // Joined after a timeout too, since the worker still uses references to locals here. The time
    // limit thus decides the result, not how long the call may take: `work` has to end by itself,
    // which the 20 s socket limits of connectFrom provide for.
    worker.join();
    return finished;
}

// A blocking TCP socket to the test server on 127.0.0.1, bound to the given loopback address.
// Sends and receives give up after 20 s, so a server that neither reads nor closes cannot hang
// the test.
int connectFrom(quint16 port, const char *from)
{
    // Gives a connected descriptor that the caller must close, or -1 with nothing left open.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A peer that connects and then sends only what the test tells it to: a silent client, a TLS
// handshake that never ends, a host holding connections open.
class SilentPeer
{
public:
    // A failed connection leaves the object in place with descriptor -1, so callers check
    // isConnected() before they use it.
    SilentPeer(quint16 port, const char *from) : m_fd(connectFrom(port, from))
    {
        // Switched to non-blocking after the connection is made: connecting may wait, but later
        // polls of the socket must not, since they run on the thread that also serves the server.
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~SilentPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The destructor closes the descriptor, so a copy would close it twice, possibly after the
    // number had been given to another socket. The tests keep peers in unique_ptr to store them in
    // vectors.
    SilentPeer(const SilentPeer &) = delete;
    SilentPeer &operator=(const SilentPeer &) = delete;

    int fd() const { return m_fd; }
    bool isConnected() const { return m_fd >= 0; }
    // MSG_NOSIGNAL turns a write to a connection the server has closed into an ordinary error
    // instead of a SIGPIPE that would end the test program.
    void send(const QByteArray &bytes) { ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL); }
    // Half-closes: the server reads the end of the stream, and its close is what tells us it did.
    void finishSending() { ::shutdown(m_fd, SHUT_WR); }
    // The server has closed or reset the connection.
    bool closedByServer()
    {
        char buffer[4096];
        // Drains all that is waiting, because the end of the stream can be read only after the
        // data before it. Once the close has been seen, m_closed stays set and the socket is not
        // read again.
        while (!m_closed) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                m_received.append(buffer, n);
                continue;
            }
            // A result of 0 is an orderly close. A negative one means the connection is still open
            // if there was merely nothing to read, and closed for other errors such as a reset.
            m_closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        return m_closed;
    }
    // What the server has sent so far.
    const QByteArray &received()
    {
        // Called for its side effect: it moves waiting bytes into m_received. The answer to
        // whether the connection has closed is dropped here but remembered in m_closed.
        closedByServer();
        return m_received;
    }

private:
    int m_fd;
    bool m_closed = false;
    QByteArray m_received;
};

// The peer address the server reports for one request sent from `from`; empty when it was not
// answered.
QString addressSeenFrom(quint16 port, bool tls, const QString &from)
{
    RawHttpClient client(port, tls);
    // Binding comes before connecting, as the source address is fixed once the connection exists.
    // It is this address the server sees and counts the connection under.
    if (!client.socket().bind(QHostAddress(from)) || !client.connect())
        return {};
    const auto answer = client.request("GET", "/identity");
    if (!answer || answer->status != 200)
        return {};
    return jsonText(Json::parse(answer->body.toStdString())["ip"]);
}

// A clock the test moves by hand: the server's rate windows pass without waiting.
class ManualClock
{
public:
    // Moves a time point shared with the functions already handed out, so a running server sees
    // the new time at its next look at the clock.
    void advance(std::chrono::milliseconds by) { *m_now += by; }
    std::function<std::chrono::steady_clock::time_point()> function() const
    {
        // Captures the shared pointer by value. The server's copies of the function all read the
        // same time point, and it stays valid even if the ManualClock goes first.
        return [now = m_now] { return *now; };
    }

private:
    // Starts at the real time and from then on moves by advance() alone, so a test's outcome at an
    // exact limit does not depend on how fast the machine is.
    std::shared_ptr<std::chrono::steady_clock::time_point> m_now
        = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
};

// One past the highest descriptor open.
int descriptorsEnd()
{
    // The listing opens a descriptor of its own, which may appear among the entries. That can make
    // the result a little higher than needed, which DescriptorLimit copes with by filling the gaps
    // below it.
    int end = 0;
    // QDir::System belongs in the filter because many entries lead to sockets, pipes or devices,
    // which QDir leaves out of a listing without it.
    const QStringList open = QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : open)
        end = qMax(end, name.toInt() + 1);
    return end;
}

// Leaves the process exactly `free` descriptors for its lifetime: the gaps below the highest
// open one are taken, and the limit is set that far above it.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(int free)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_original);
        // Worked example: with 0, 1, 2 and 5 open, the end is 6. The loop takes 3 and 4, gets 6
        // next and gives it back. For 48 free ones the limit becomes 54, and exactly the numbers 6
        // to 53 can still be opened.
        const int end = descriptorsEnd();
        // dup returns the lowest number free, so the gaps are filled from below and the first
        // number at or past the end shows that none is left.
        for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) {
            if (fd >= end) {
                ::close(fd);
                break;
            }
            m_gaps.push_back(fd);
        }
        rlimit lowered = m_original;
        // The limit is one more than the highest number the process may open, which is why a count
        // of descriptors can be turned into a limit only after the gaps are filled. Just the soft
        // limit is lowered, so the destructor may raise it again.
        lowered.rlim_cur = rlim_t(end + free);
        m_set = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit()
    {
        ::setrlimit(RLIMIT_NOFILE, &m_original);
        for (int fd : m_gaps)
            ::close(fd);
    }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;
    // A constructor cannot report a failed setrlimit to the test, so the test asks here before it
    // relies on the number of free descriptors.
    bool isSet() const { return m_set; }

private:
    rlimit m_original{};
    std::vector<int> m_gaps;
    bool m_set = false;
};

// How many more descriptors the process can open, up to `wanted`.
int freeDescriptors(int wanted)
{
    // Counts by really taking descriptors and giving them back, so the answer includes the effect
    // of the current limit. The size is tested before dup is called, so no more than `wanted` are
    // held at any moment.
    std::vector<int> taken;
    for (int fd; int(taken.size()) < wanted && (fd = ::dup(STDERR_FILENO)) >= 0;)
        taken.push_back(fd);
    for (int fd : taken)
        ::close(fd);
    return int(taken.size());
}

// Asking a peer also reads what has arrived for it, so the count is current each time a waiting
// macro evaluates it again.
qsizetype closedCount(std::vector<std::unique_ptr<SilentPeer>> &peers)
{
    return std::count_if(peers.begin(), peers.end(), [](const auto &peer) { return peer->closedByServer(); });
}

struct WebSocketFrame
{
    // -1 is no value a frame can carry, as opcodes take four bits, so a default frame cannot pass
    // for a received one.
    int opcode = -1;
    QByteArray payload;
};

// The first whole server frame (never masked) of the bytes, absent when none is complete.
std::optional<WebSocketFrame> firstFrame(const QByteArray &bytes)
{
    // The smallest frame is two bytes. Too few bytes is the normal case while data is still
    // arriving: the caller reads more and tries again from the start.
    if (bytes.size() < 2)
        return std::nullopt;
    quint64 length = uchar(bytes[1]) & 0x7f;
    qsizetype at = 2;
    // Lengths up to 125 stand in the second byte. 126 means that two length bytes follow and 127
    // that eight do, highest byte first. An echoed text of 61445 bytes has 126, then f0 05, that
    // is 240 * 256 + 5, and its payload starts at byte 4.
    if (length >= 126) {
        const qsizetype width = length == 126 ? 2 : 8;
        if (bytes.size() < 2 + width)
            return std::nullopt;
        length = 0;
        for (qsizetype i = 0; i < width; ++i)
            length = (length << 8) | uchar(bytes[2 + i]);
        at += width;
    }
    // Compared as unsigned 64-bit values before the length is narrowed. What passes is no longer
    // than the bytes at hand, so the conversion to qsizetype below cannot overflow.
    if (quint64(bytes.size() - at) < length)
        return std::nullopt;
    return WebSocketFrame{uchar(bytes[0]) & 0x0f, bytes.mid(at, qsizetype(length))};
}

struct RawWebSocketRun
{
    // Remains false when the connection could not be made as well as when the upgrade was refused;
    // in both cases no frames were sent.
    bool upgraded = false;
    // The first frame the server sent; absent when it dropped the connection without one.
    std::optional<WebSocketFrame> reply;
};

// Upgrades a plain socket by hand, sends the frames and then `padding` zero bytes as if a payload
// went on, and reads until the server's first frame or its close. Blocking: run it beside the loop.
RawWebSocketRun rawWebSocket(quint16 port, const QByteArray &frames, qint64 padding)
{
    RawWebSocketRun run;
    const int fd = connectFrom(port, "127.0.0.1");
    if (fd < 0)
        return run;
    const QByteArray upgrade = "GET /api/kelmarin/v1/events HTTP/1.1\r\nhost: 127.0.0.1\r\n"
                               "upgrade: websocket\r\nconnection: Upgrade\r\n"
                               "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "sec-websocket-version: 13\r\n\r\n";
    ::send(fd, upgrade.constData(), size_t(upgrade.size()), MSG_NOSIGNAL);
    QByteArray received;
    char buffer[65536];
    // Reads up to the blank line that ends the answer's head. One read can bring more than the
    // head, and what follows it stays in `received` as the start of the first frame.
    while (!received.contains("\r\n\r\n")) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, n);
    }
    run.upgraded = received.startsWith("HTTP/1.1 101");
    received.remove(0, received.indexOf("\r\n\r\n") + 4);
    if (run.upgraded) {
        ::send(fd, frames.constData(), size_t(frames.size()), MSG_NOSIGNAL);
        static const QByteArray zeros(1 << 20, '\0');
        // The server may close while this is still sending, which is what the tests of oversized
        // frames are after. A failed send therefore just ends the loop, and the reply is looked
        // for afterwards.
        for (qint64 sent = 0; sent < padding;) {
            const ssize_t n = ::send(fd, zeros.constData(), size_t(qMin<qint64>(zeros.size(), padding - sent)), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        // Tries the bytes already received before reading more, so a frame that came along with
        // the head is not waited for again. The assignment inside the condition leaves the reply
        // empty when the connection ends without a whole frame.
        while (!(run.reply = firstFrame(received))) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, n);
        }
    }
    ::close(fd);
    return run;
}

// Shared by missingTlsBackendFailsAtStart, which passes it to the child, and main, which then
// skips the tests and runs bindHttpsWithoutDescriptors.
constexpr const char *bindWithoutDescriptorsArgument = "--bind-https-without-descriptors";

} // namespace

// Holds the state that route handlers leave for the test functions. The routes capture `this`, so
// a server must not outlive the fixture; the tests keep theirs in locals. As one object runs all
// tests, state from an earlier test stays until something clears it, and tests that rely on a
// member reset it first.
class TestHttpServer : public QObject
{
    Q_OBJECT

    std::vector<QString> m_writerErrors;
    // The test owns a handed-over socket, not the server. It is replaced by the next upgrade, and
    // the tests that open one release it before they end.
    std::unique_ptr<ServerWebSocket> m_serverSocket;
    std::optional<QString> m_socketFingerprint;
    // Text of the failure that ended the last recorded body read, empty while none has. The
    // handlers clear it when a request begins, so a test should read it only after its own request
    // has failed.
    std::optional<QString> m_bodyError;
    // Body bytes the progress route has taken, over all its requests.
    qint64 m_bodyBytes = 0;
    // Runs inside the blocking route, holding the server's thread; its text is the answer.
    std::function<QString()> m_whileBlocked;

    SimpleServerRouteBuilder routes()
    {
        SimpleServerRouteBuilder routes;
        routes.get(u"/api/trelvo/v2/info"_s, answerQuery);
        // POST is registered before GET on this path, and the "allow in table order" row expects
        // "POST, GET" in that order. Swapping the two lines breaks that row.
        routes.post(u"/api/kelmarin/v1/rooms"_s, answerParams);
        routes.get(u"/api/kelmarin/v1/rooms"_s, answerParams);
        routes.post(u"/api/kelmarin/v1/rooms/{roomId}/join"_s, answerParams);
        routes.get(u"/files/{roomId}/{attachmentId}"_s, answerParams);
        routes.get(u"/a.b-c"_s, answerParams);
        routes.get(u"/fail"_s, failBeforeAnswer);
        routes.get(u"/fail-after-head"_s, failAfterHead);
        routes.post(u"/echo"_s, echoText);
        routes.get(u"/empty"_s, answerNoContent);
        routes.get(u"/identity"_s, answerIdentity);
        routes.get(u"/stream"_s, streamOut);
        routes.get(u"/slow"_s, slowHandler);
        // Calls the function synchronously inside the handler, so nothing else on the server's
        // thread runs until it returns. m_whileBlocked must be set before this route is requested,
        // since calling an empty std::function throws.
        routes.get(u"/block"_s, [this](HttpRequest &request) -> QCoro::Task<void> {
            co_await request.respondJson(200, JsonMessage(m_whileBlocked()));
        });
        routes.post(u"/count"_s, countBody);
        routes.post(u"/count-failing"_s, [this](HttpRequest &request) { return countRecordingError(request); });
        routes.post(u"/progress"_s, [this](HttpRequest &request) { return countProgress(request); });
        routes.get(u"/twice"_s, [this](HttpRequest &request) { return answerTwice(request); });
        // The wrapper turns a thrown HttpStatusException into an answer with its status and
        // message, here 403 as JSON. A bare handler that throws, like /fail, ends as a plain 500.
        routes.post(u"/status-error"_s, answeringStatusErrors([](HttpRequest &) -> QCoro::Task<void> {
            throw HttpStatusException(403, u"Peer is not a room member"_s);
            co_return;
        }));
        routes.addWebSocketRoute(u"/api/kelmarin/v1/events"_s,
                                 [this](HttpRequest &request) { return takeSocket(request); });
        return routes;
    }

    // Tries two things the writer must refuse and keeps the errors for writerRefusals: a header
    // value with a line break, and a second answer. The one between them must go through, which
    // shows that the first refusal happened before any byte was sent.
    QCoro::Task<void> answerTwice(HttpRequest &request)
    {
        m_writerErrors.clear();
        try {
            HttpHeaders bad;
            bad.append({QByteArray("x-bad"), QByteArray("a\r\nb")});
            co_await request.respond(200, QByteArray(1, 'x'), QByteArray(), bad);
        } catch (const FormatException &e) {
            m_writerErrors.push_back(e.message());
        }
        co_await request.respondJson(200, JsonMessage(u"first"_s));
        try {
            co_await request.respondJson(200, JsonMessage(u"second"_s));
        } catch (const StateError &e) {
            m_writerErrors.push_back(e.toString());
        }
    }

    // Runs countBody but swallows its failure after noting it, so the handler ends normally
    // without an answer and the test can tell which limit stopped the body.
    QCoro::Task<void> countRecordingError(HttpRequest &request)
    {
        m_bodyError.reset();
        try {
            co_await countBody(request);
        } catch (const VarneskException &e) {
            m_bodyError = e.toString();
        }
    }

    // Counts the body as it arrives, so a test knows what the server has taken.
    QCoro::Task<void> countProgress(HttpRequest &request)
    {
        m_bodyError.reset();
        ChunkSource source = request.body();
        qint64 total = 0;
        try {
            while (auto chunk = co_await source()) {
                total += chunk->size();
                // Counted up per chunk and not at the end, because tests wait for this number
                // while the request is still unfinished. It adds up over requests: two bodies that
                // have each brought 3 bytes make 6.
                m_bodyBytes += chunk->size();
            }
        } catch (const VarneskException &e) {
            m_bodyError = e.toString();
            // The peer has been too slow or has gone, so no answer is attempted; the recorded text
            // is the handler's whole result.
            co_return;
        }
        Json body = Json::object();
        body["size"] = total;
        co_await request.respondJson(200, body);
    }

    QCoro::Task<void> takeSocket(HttpRequest &request)
    {
        if (!request.isWebSocketUpgrade()) {
            co_await request.respondJson(400, JsonMessage(u"Not a WebSocket upgrade request"_s));
            co_return;
        }
        // Taking the socket moves it out of the request, and thereby out of the server's care. It
        // has to follow the upgrade check, as a plain GET has no WebSocket to give.
        m_serverSocket = request.takeWebSocket();
        m_socketFingerprint = request.clientFingerprint();
        // The socket is also the context object of the connection, so the lambda with its raw
        // pointer is disconnected when the socket is destroyed and cannot run on a dead one.
        connect(m_serverSocket.get(), &ServerWebSocket::textMessageReceived, m_serverSocket.get(),
                [socket = m_serverSocket.get()](const QString &text) { socket->sendTextMessage(u"echo "_s + text); });
    }

    // Binds first and installs the routes afterwards, then hands the server to the test. Tests ask
    // it for port() instead of assuming one. The TLS variant presents test pair 0; clients use
    // pair 0 or 1 as their own certificate.
    std::unique_ptr<SimpleServer> startServer(bool tls, HttpServerLimits limits = {})
    {
        HttpServerConfig config;
        config.address = QHostAddress::LocalHost;
        config.limits = limits;
        if (tls)
            config.tls = TlsIdentity{test::testTlsPair(0).keyPem, test::testTlsPair(0).certificatePem};
        auto server = SimpleServer::bind(config);
        server->start(routes());
        return server;
    }

    // Three separate limits of 300 ms, for a head in progress, a silent kept-alive connection and
    // a stalled body. Clients wait up to 3000 ms for the close, and slowHandler takes 700 ms, so
    // the two cases are well apart.
    static HttpServerLimits shortLimits()
    {
        HttpServerLimits limits;
        limits.headTimeout = std::chrono::milliseconds(300);
        limits.idleTimeout = std::chrono::milliseconds(300);
        limits.stallTimeout = std::chrono::milliseconds(300);
        return limits;
    }

    static void addPlainAndTlsRows()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    // Limits under which only a close frees a place: no time limit ends anything in the test.
    static HttpServerLimits patientLimits()
    {
        HttpServerLimits limits;
        limits.tlsHandshakeTimeout = std::chrono::minutes(10);
        limits.headTimeout = std::chrono::minutes(10);
        limits.idleTimeout = std::chrono::minutes(10);
        limits.bodyRateWindow = std::chrono::minutes(10);
        // The tests' numbers come from these two: of 40 connections from one address 8 stay and 32
        // are closed, and with 8 of 16 places taken another address still finds room.
        limits.maxConnections = 16;
        limits.maxConnectionsPerAddress = 8;
        return limits;
    }

private Q_SLOTS:
    void routerAnswers_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("allow");

        // Runs the whole table over HTTP and HTTPS, so routing is shown not to depend on the
        // transport. The scheme goes into the row name because row names should differ within one
        // table.
        for (bool tls : {false, true}) {
            const char *scheme = tls ? "https " : "http ";
            const auto row = [&](const char *name) -> QTestData & { return QTest::newRow(QByteArray(QByteArray(scheme) + name).constData()); };
            row("info with query") << tls << "GET"_ba << "/api/trelvo/v2/info?pin=1"_ba << 200 << R"({"message":"1"})"_ba << ""_ba;
            row("trailing slash") << tls << "GET"_ba << "/api/trelvo/v2/info/"_ba << 404 << "Not found"_ba << ""_ba;
            row("wrong method") << tls << "PUT"_ba << "/api/trelvo/v2/info"_ba << 405 << "Method not allowed"_ba << "GET"_ba;
            row("lower-case method") << tls << "get"_ba << "/api/trelvo/v2/info"_ba << 405 << "Method not allowed"_ba << "GET"_ba;
            row("options") << tls << "OPTIONS"_ba << "/api/trelvo/v2/info"_ba << 405 << "Method not allowed"_ba << "GET"_ba;
            row("allow in table order") << tls << "DELETE"_ba << "/api/kelmarin/v1/rooms"_ba << 405 << "Method not allowed"_ba << "POST, GET"_ba;
            row("path parameter") << tls << "POST"_ba << "/api/kelmarin/v1/rooms/r1/join"_ba << 200 << R"({"roomId":"r1"})"_ba << ""_ba;
            row("parameter never spans a slash") << tls << "POST"_ba << "/api/kelmarin/v1/rooms/r1/x/join"_ba << 404 << "Not found"_ba << ""_ba;
            row("parameter stays encoded") << tls << "POST"_ba << "/api/kelmarin/v1/rooms/r%2F1/join"_ba << 200 << R"({"roomId":"r%2F1"})"_ba << ""_ba;
            row("two parameters") << tls << "GET"_ba << "/files/r/a"_ba << 200 << R"({"attachmentId":"a","roomId":"r"})"_ba << ""_ba;
            row("dot matches itself") << tls << "GET"_ba << "/a.b-c"_ba << 200 << "{}"_ba << ""_ba;
            row("dot is no wildcard") << tls << "GET"_ba << "/aXb-c"_ba << 404 << "Not found"_ba << ""_ba;
            row("handler error") << tls << "GET"_ba << "/fail"_ba << 500 << "Internal server error"_ba << ""_ba;
            row("status error helper") << tls << "POST"_ba << "/status-error"_ba << 403 << R"({"message":"Peer is not a room member"})"_ba << ""_ba;
            row("plain GET on the WebSocket route") << tls << "GET"_ba << "/api/kelmarin/v1/events"_ba << 400 << R"({"message":"Not a WebSocket upgrade request"})"_ba << ""_ba;
            row("form decoding of the query") << tls << "GET"_ba << "/api/trelvo/v2/info?x=1&pin=12+34%2B%C3%A9"_ba << 200 << R"({"message":"12 34+é"})"_ba << ""_ba;
        }
    }

    void routerAnswers()
    {
        QFETCH(bool, tls);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, allow);

        auto server = startServer(tls);
        RawHttpClient client(server->port(), tls);
        QVERIFY(client.connect());
        const auto response = client.request(method, target);
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->body, body);
        QCOMPARE(response->header("allow").value_or(""), allow);
        // The content type is compared for answers below 500 apart from the 403 row. A body
        // starting with a brace is taken for JSON, other bodies for plain text.
        if (status < 500 && status != 403)
            QCOMPARE(response->header("content-type").value_or(""),
                     body.startsWith('{') ? "application/json; charset=utf-8"_ba : "text/plain; charset=utf-8"_ba);
    }

    // A GET route does not answer HEAD: the router says 405 and names GET. Bytes of a body sent
    // after that head would be read as the start of the next answer, which the second request
    // would reveal.
    void headRequestGetsNoBody()
    {
        auto server = startServer(false);
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        const auto head = client.request("HEAD", "/api/trelvo/v2/info");
        QVERIFY(head);
        QCOMPARE(head->status, 405);
        QCOMPARE(head->header("allow"), "GET"_ba);
        // The same connection goes on: no stray body bytes were sent.
        const auto next = client.request("GET", "/a.b-c");
        QVERIFY(next);
        QCOMPARE(next->status, 200);
    }

    void fingerprint_data()
    {
        // An identity of -1 means the client presents no certificate, and the fingerprint must
        // then be null. Other values select a test pair, whose fingerprint must come back.
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("identity");
        QTest::newRow("plain http") << false << -1;
        QTest::newRow("https without certificate") << true << -1;
        QTest::newRow("https with certificate A") << true << 0;
        QTest::newRow("https with certificate B") << true << 1;
    }

    void fingerprint()
    {
        QFETCH(bool, tls);
        QFETCH(int, identity);
        auto server = startServer(tls);
        RawHttpClient client(server->port(), tls, identity);
        QVERIFY(client.connect());
        for (int i = 0; i < 2; ++i) { // every request of the connection carries it
            const auto response = client.request("GET", "/identity");
            QVERIFY(response);
            const Json json = Json::parse(response->body.toStdString());
            if (identity < 0)
                QVERIFY(json["fingerprint"].is_null());
            else
                QCOMPARE(jsonText(json["fingerprint"]), test::testTlsPair(identity).fingerprint);
            QCOMPARE(jsonText(json["ip"]), u"127.0.0.1"_s);
        }
    }

    void badTlsIdentityIsATlsError()
    {
        HttpServerConfig config;
        config.address = QHostAddress::LocalHost;
        // The certificate is valid and just the key is not, so the error must come from reading
        // the key. It is thrown by bind, before a port is served.
        config.tls = TlsIdentity{"not a key", test::testTlsPair(0).certificatePem};
        QVERIFY_THROWS_EXCEPTION(TlsException, SimpleServer::bind(config));
    }

    void portInUseIsASocketError()
    {
        // The first server must stay alive through the check, because its listener is what
        // occupies the port.
        auto first = startServer(false);
        HttpServerConfig config;
        config.address = QHostAddress::LocalHost;
        config.port = first->port();
        QVERIFY_THROWS_EXCEPTION(SocketException, SimpleServer::bind(config));
    }

    void failureAfterHeadDropsConnection()
    {
        auto server = startServer(false);
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        // The promised 100 bytes cannot arrive after the source has thrown, so the client gets no
        // complete answer; a short body must not pass for a whole one.
        QVERIFY(!client.request("GET", "/fail-after-head"));
        QVERIFY(client.waitClosed());
    }

    void writerRefusals()
    {
        auto server = startServer(false);
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        const auto response = client.request("GET", "/twice");
        QVERIFY(response);
        QCOMPARE(response->body, R"({"message":"first"})"_ba);
        // The size is checked before the elements are read, as indexing a vector past its end is
        // undefined.
        QCOMPARE(m_writerErrors.size(), size_t(2));
        QCOMPARE(m_writerErrors[0], u"Header value holds a line break or NUL"_s);
        QCOMPARE(m_writerErrors[1], u"Bad state: Header already sent"_s);
    }

    void noContentThenKeepAlive()
    {
        auto server = startServer(false);
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        const auto empty = client.request("GET", "/empty");
        QVERIFY(empty);
        QCOMPARE(empty->status, 204);
        // A 204 has no body and therefore no length. A missing connection header means that the
        // connection is kept, which the second request then confirms.
        QVERIFY(!empty->header("content-length"));
        QVERIFY(!empty->header("connection"));
        const auto second = client.request("POST", "/echo", "hello");
        QVERIFY(second);
        QCOMPARE(second->status, 200);
        QCOMPARE(second->body, R"({"message":"hello"})"_ba);
        QVERIFY(client.isConnected());
    }

    void streamedAnswer_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("framing");
        QTest::newRow("with length") << "/stream?length"_ba << "content-length"_ba;
        QTest::newRow("chunked") << "/stream"_ba << "transfer-encoding"_ba;
    }

    void streamedAnswer()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, framing);
        auto server = startServer(false);
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        // Asks twice on one connection. The second answer can be read correctly only if the first
        // ended exactly where its framing said, for the chunked form as well as for the announced
        // length.
        for (int i = 0; i < 2; ++i) {
            const auto response = client.request("GET", target);
            QVERIFY(response);
            QCOMPARE(response->body, "alpha-beta-gamma"_ba);
            QVERIFY(response->header(framing));
            QCOMPARE(response->header("content-type"), "text/plain"_ba);
        }
    }

    void bodies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray post = "POST /echo HTTP/1.1\r\nhost: x\r\n";
        QTest::newRow("length") << post + "content-length: 5\r\n\r\nhello" << 200 << R"({"message":"hello"})"_ba;
        // Two chunks of 3 and 2 bytes make up "hello". The extension after the first size and the
        // trailer after the last chunk must be read past without getting into the body.
        QTest::newRow("chunked with extension and trailer")
            << post + "transfer-encoding: chunked\r\n\r\n3;x=y\r\nhel\r\n2\r\nlo\r\n0\r\ntrailer: 1\r\n\r\n"
            << 200 << R"({"message":"hello"})"_ba;
        QTest::newRow("chunked bad size") << post + "transfer-encoding: chunked\r\n\r\nzz\r\n" << 400
                                          << R"({"message":"Malformed chunked request body"})"_ba;
        // The chunk announces 3 bytes, so X stands where its line end has to be. The server must
        // notice that instead of skipping two bytes blindly.
        QTest::newRow("chunked missing CRLF") << post + "transfer-encoding: chunked\r\n\r\n3\r\nhelX\r\n" << 400
                                              << R"({"message":"Malformed chunked request body"})"_ba;
        // c3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so the text cannot
        // be decoded although its length is right.
        QTest::newRow("invalid UTF-8") << post + "content-length: 2\r\n\r\n\xc3\x28" << 400
                                       << R"({"message":"Request body is not valid UTF-8"})"_ba;
        // 2000 bytes against the cap of 1024 that the test sets below. The whole body is sent, so
        // it is the cap and not a missing rest that fails the read.
        QTest::newRow("over the text cap") << post + "content-length: 2000\r\n\r\n" + QByteArray(2000, 'a') << 400
                                           << R"({"message":"Request body is larger than 1024 bytes"})"_ba;
    }

    void bodies()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        HttpServerLimits limits;
        limits.maxTextBodyBytes = 1024;
        auto server = startServer(false, limits);
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        client.send(request);
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->body, body);
    }

    // Each answer ends its connection: a refused head, or a body left unread in the socket.
    void answeredThenClosed_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("garbage") << "\x01\x02\x03 nonsense\r\n\r\n"_ba << 400;
        QTest::newRow("no version") << "GET /\r\n\r\n"_ba << 400;
        QTest::newRow("target not a path") << "GET http://x/ HTTP/1.1\r\n\r\n"_ba << 400;
        QTest::newRow("space in target") << "GET /a b HTTP/1.1\r\n\r\n"_ba << 400;
        QTest::newRow("other major version") << "GET / HTTP/2.0\r\n\r\n"_ba << 505;
        QTest::newRow("bare CR in a header") << "GET / HTTP/1.1\r\nx: a\rb\r\n\r\n"_ba << 400;
        QTest::newRow("folded header") << "GET / HTTP/1.1\r\nx: a\r\n b\r\n\r\n"_ba << 400;
        QTest::newRow("space before colon") << "GET / HTTP/1.1\r\nx : a\r\n\r\n"_ba << 400;
        // The length is given because a literal without it would end at the NUL. The request has
        // 26 bytes: 16 for the first line, 6 for the header and 4 for the two line ends.
        QTest::newRow("NUL in a value") << QByteArray("GET / HTTP/1.1\r\nx: a\0b\r\n\r\n", 26) << 400;
        QTest::newRow("length and chunked") << "POST /echo HTTP/1.1\r\ncontent-length: 3\r\ntransfer-encoding: chunked\r\n\r\n"_ba << 400;
        QTest::newRow("length not a number") << "POST /echo HTTP/1.1\r\ncontent-length: 12a\r\n\r\n"_ba << 400;
        QTest::newRow("negative length") << "POST /echo HTTP/1.1\r\ncontent-length: -1\r\n\r\n"_ba << 400;
        QTest::newRow("two lengths") << "POST /echo HTTP/1.1\r\ncontent-length: 3\r\ncontent-length: 4\r\n\r\n"_ba << 400;
        // Twenty digits, more than a signed or unsigned 64-bit integer can hold; the parser must
        // refuse the number instead of letting it wrap into a small one.
        QTest::newRow("huge length") << "POST /echo HTTP/1.1\r\ncontent-length: 99999999999999999999\r\n\r\n"_ba << 400;
        QTest::newRow("unknown coding") << "POST /echo HTTP/1.1\r\ntransfer-encoding: gzip, chunked\r\n\r\n"_ba << 501;
        QTest::newRow("chunked not last") << "POST /echo HTTP/1.1\r\ntransfer-encoding: chunked, gzip\r\n\r\n"_ba << 400;
        QTest::newRow("long request line") << "GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n" << 414;
        QTest::newRow("long header line") << "GET / HTTP/1.1\r\nx: " + QByteArray(9000, 'a') + "\r\n\r\n" << 431;
        QByteArray many = "GET / HTTP/1.1\r\n";
        for (int i = 0; i < 101; ++i)
            many += "x" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("too many headers") << many + "\r\n" << 431;
        QByteArray big = "GET / HTTP/1.1\r\n";
        // Ninety lines of about 807 bytes make roughly 72600 bytes. Each line is far shorter than
        // the 9000 of the long-line row and there are fewer of them than in the row before, so
        // what is refused here is the total size.
        for (int i = 0; i < 90; ++i)
            big += "x" + QByteArray::number(i) + ": " + QByteArray(800, 'v') + "\r\n";
        QTest::newRow("head too large") << big + "\r\n" << 431;
        // No blank line ever ends this head, so the server has to answer while it is still
        // incomplete.
        QTest::newRow("endless head") << "GET / HTTP/1.1\r\n" + QByteArray(70000, 'a') << 431;
        // Seven of a million bytes arrive. The server cannot find where the next request would
        // start without reading the rest, so it answers 404 and closes; compare
        // bufferedUnreadBodyKeepsAlive.
        QTest::newRow("unread body") << "POST /nowhere HTTP/1.1\r\ncontent-length: 1000000\r\n\r\npartial"_ba << 404;
    }

    void answeredThenClosed()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        auto server = startServer(false);
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        client.send(request);
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->header("connection"), "close"_ba);
        QVERIFY(client.waitClosed());
    }

    void expectContinue()
    {
        auto server = startServer(false);
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        // The two body bytes are held back until the interim answer has come. A server that waited
        // for the body without sending its 100 would leave both sides waiting.
        client.send("POST /echo HTTP/1.1\r\nhost: x\r\nexpect: 100-continue\r\ncontent-length: 2\r\n\r\n");
        const auto interim = client.readResponse();
        QVERIFY(interim);
        QCOMPARE(interim->status, 100);
        client.send("ok");
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->body, R"({"message":"ok"})"_ba);
    }

    void bufferedUnreadBodyKeepsAlive()
    {
        auto server = startServer(false);
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        // The router answers 404 without reading the body. As the body is small and already sent,
        // the server can drop it and keep the connection, and the next request must not be
        // mistaken for part of it.
        const auto response = client.request("POST", "/nowhere", "small body");
        QVERIFY(response);
        QCOMPARE(response->status, 404);
        QVERIFY(!response->header("connection"));
        const auto next = client.request("GET", "/a.b-c");
        QVERIFY(next);
        QCOMPARE(next->status, 200);
    }

    void peerSilenceLimits_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("head never ends") << "GET / HTTP/1.1\r\nhost: x\r\n"_ba;
        QTest::newRow("nothing sent") << ""_ba;
        QTest::newRow("body stalls") << "POST /count-failing HTTP/1.1\r\ncontent-length: 10\r\n\r\nabc"_ba;
    }

    void peerSilenceLimits()
    {
        QFETCH(QByteArray, sent);
        auto server = startServer(false, shortLimits());
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        client.send(sent);
        QVERIFY(client.waitClosed(3000));
        // Polled, because the client may see the close before the handler has recorded its error.
        // The text tells the stall limit apart from the other reasons a body can fail.
        if (sent.contains("count-failing"))
            QTRY_COMPARE(m_bodyError.value_or(QString()), u"TimeoutException: The request body stalled"_s);
    }

    void idleKeepAliveCloses()
    {
        auto server = startServer(false, shortLimits());
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        // A complete answer comes first, so the connection is idle between requests when it is
        // closed, not silent from its beginning.
        QVERIFY(client.request("GET", "/a.b-c"));
        QVERIFY(client.waitClosed(3000));
    }

    void slowHandlerIsNotTimedOut()
    {
        auto server = startServer(false, shortLimits());
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        client.send("GET /slow HTTP/1.1\r\nhost: x\r\n\r\n");
        // Waits 5000 ms, since the answer comes after 700 ms at the earliest, more than twice the
        // 300 ms limits the server runs with.
        const auto response = client.readResponse(false, 5000);
        QVERIFY(response);
        QCOMPARE(response->body, R"({"message":"late"})"_ba);
    }

    // Requests in progress hold their places on a full server: a newcomer from the address that
    // holds them is refused, one from an address holding fewer than its reserved share gets in
    // over the cap, and the requests go on to their answers.
    void connectionCap()
    {
        HttpServerLimits limits = patientLimits();
        limits.maxConnections = 2;
        limits.reservedPerAddress = 2;
        auto server = startServer(false, limits);
        m_bodyBytes = 0;
        RawHttpClient a(server->port()), b(server->port()), c(server->port());
        QVERIFY(a.connect());
        QVERIFY(b.connect());
        a.send("POST /progress HTTP/1.1\r\ncontent-length: 10\r\n\r\nabc");
        b.send("POST /progress HTTP/1.1\r\ncontent-length: 10\r\n\r\nabc");
        // 3 + 3 bytes taken shows that both requests have reached their handlers. Without this
        // wait the next client might meet connections that are not yet in progress.
        QTRY_COMPARE(m_bodyBytes, qint64(6));
        // Connecting succeeds even for a refused client, because the kernel completes it on the
        // listener's behalf. The refusal shows as the close that follows.
        QVERIFY(c.connect());
        QVERIFY(c.waitClosed());

        QCOMPARE(addressSeenFrom(server->port(), false, u"127.0.0.2"_s), u"127.0.0.2"_s);

        // The missing 7 of 10 bytes. The answer shows that the request survived both the refusal
        // and the admission over the cap.
        a.send("defghij");
        const auto answer = a.readResponse();
        QVERIFY(answer);
        QCOMPARE(answer->body, R"({"size":10})"_ba);
        QVERIFY(b.isConnected());
    }

    void fairShareUnderFlood_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("silent");
        for (bool tls : {false, true}) {
            const QByteArray scheme = tls ? "https " : "http ";
            QTest::newRow(QByteArray(scheme + "silent connections of many addresses").constData()) << tls << true;
            QTest::newRow(QByteArray(scheme + "slow bodies of one address").constData()) << tls << false;
        }
    }

    // Scaled down from a LAN: four addresses each holding its whole share of silent connections
    // fill the server, or one address opens as many slow request bodies as the server holds.
    // Another host is answered at its first try either way: the silent give way one at a time,
    // and the bodies never held more than one address's share.
    void fairShareUnderFlood()
    {
        QFETCH(bool, tls);
        QFETCH(bool, silent);
        HttpServerLimits limits = patientLimits();
        limits.maxConnections = 16;
        limits.maxConnectionsPerAddress = 4;
        // No place over the cap: only the fair share lets the other host in.
        limits.reservedPerAddress = 0;
        auto server = startServer(tls, limits);
        const quint16 port = server->port();

        std::vector<std::unique_ptr<SilentPeer>> silentPeers;
        std::vector<std::unique_ptr<RawHttpClient>> bodies;
        if (silent) {
            // Four addresses with four connections each fill all 16 places, and no address exceeds
            // its share of 4. Room for the newcomer must then come from closing a silent
            // connection.
            for (const char *from : {"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13"}) {
                for (int i = 0; i < 4; ++i) {
                    silentPeers.push_back(std::make_unique<SilentPeer>(port, from));
                    QVERIFY(silentPeers.back()->isConnected());
                }
            }
        } else {
            for (int i = 0; i < 16; ++i) {
                bodies.push_back(std::make_unique<RawHttpClient>(port, tls));
                QVERIFY(bodies.back()->socket().bind(QHostAddress(u"127.0.0.10"_s)));
                // A refused TLS client never finishes its handshake; a refused plain one is closed.
                if (bodies.back()->connect())
                    bodies.back()->send("POST /progress HTTP/1.1\r\ncontent-length: 100000\r\n\r\nx");
            }
            const auto held = [&bodies] {
                return std::count_if(bodies.begin(), bodies.end(), [](const auto &c) { return c->isConnected(); });
            };
            // Of 16 attempts from one address the 4 of its share remain. The wait also settles the
            // server before the other host tries, so that its success does not depend on timing.
            QTRY_COMPARE_WITH_TIMEOUT(held(), std::ptrdiff_t(4), 20000);
        }

        QCOMPARE(addressSeenFrom(port, tls, u"127.0.0.2"_s), u"127.0.0.2"_s);
        // Exactly one: the server must give up a single silent connection for the newcomer and not
        // clear out more than it needs.
        if (silent)
            QTRY_COMPARE(closedCount(silentPeers), qsizetype(1));
    }

    void bodyRate_data()
    {
        // The server's quota: 1000 bytes within every minute.
        QTest::addColumn<int>("chunk");
        // Time the test's clock moves after a chunk has been taken. At 59999 ms the next 1000
        // bytes still fall inside the minute; at 60000 the window has passed, so the same amount
        // counts as late.
        QTest::addColumn<int>("everyMs");
        QTest::addColumn<bool>("keepsUp");
        QTest::newRow("a byte a minute") << 1 << 60'000 << false;
        QTest::newRow("a byte short of the quota") << 999 << 60'000 << false;
        QTest::newRow("the quota a moment early") << 1000 << 59'999 << true;
        QTest::newRow("the quota late") << 1000 << 60'000 << false;
    }

    // A body must bring its quota within every window, whatever its size; the windows pass on
    // the test's clock.
    void bodyRate()
    {
        QFETCH(int, chunk);
        QFETCH(int, everyMs);
        QFETCH(bool, keepsUp);
        ManualClock clock;
        HttpServerLimits limits = patientLimits();
        // patientLimits does not set this one. It is raised here so that the rate rule, not the
        // stall limit, ends a body that is too slow.
        limits.stallTimeout = std::chrono::minutes(10);
        limits.bodyRateWindow = std::chrono::minutes(1);
        limits.minBodyBytesPerWindow = 1000;
        limits.clock = clock.function();
        auto server = startServer(false, limits);
        m_bodyBytes = 0;
        m_bodyError.reset();
        constexpr int windows = 4;
        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        // One byte more than the four chunks, 4001 for chunks of 1000. The body thus stays open
        // through all four windows, and the final "x" completes it.
        client.send("POST /progress HTTP/1.1\r\ncontent-length: " + QByteArray::number(chunk * windows + 1) + "\r\n\r\n");
        for (int i = 0; i < windows; ++i) {
            client.send(QByteArray(chunk, 'x'));
            // A slow body is dropped as soon as its first window has passed.
            if (!keepsUp && i > 0)
                break;
            // The chunk must have been taken before the clock moves on. Otherwise the server could
            // count it in the later window, and the rows that differ by 1 ms or 1 byte would
            // depend on scheduling.
            QTRY_COMPARE(m_bodyBytes, qint64(chunk) * (i + 1));
            clock.advance(std::chrono::milliseconds(everyMs));
        }
        if (keepsUp) {
            client.send("x");
            const auto answer = client.readResponse();
            QVERIFY(answer);
            QCOMPARE(answer->body, R"({"size":)" + QByteArray::number(chunk * windows + 1) + "}");
        } else {
            QVERIFY(client.waitClosed());
            QTRY_COMPARE(m_bodyError.value_or(QString()), u"TimeoutException: The request body is too slow"_s);
        }
    }

    // A handed-over WebSocket refuses frames and messages over the cap (close code 1009, or a
    // dropped connection) and passes one within it.
    void webSocketLimits_data()
    {
        QTest::addColumn<QByteArray>("frames");
        QTest::addColumn<qint64>("padding");
        QTest::addColumn<bool>("echoed");
        // The test sets the cap to 64 KiB. This text of 60 KiB fits; the two halves of 40 KiB fit
        // singly but make 80 KiB as one message, so the last row is refused only if fragments are
        // added up.
        const QByteArray text(60 * 1024, 'a');
        const QByteArray half(40 * 1024, 'b');
        QTest::newRow("message within the cap") << maskedFrame(1, true, text, quint64(text.size())) << qint64(0) << true;
        // The frame announces 100 KiB but carries none itself; the padding sends that many bytes
        // after it, as a peer would that ignored the cap.
        QTest::newRow("frame header over the cap") << maskedFrame(1, true, {}, 100 * 1024) << qint64(100 * 1024) << false;
        QTest::newRow("fragments over the cap")
            << maskedFrame(1, false, half, quint64(half.size())) + maskedFrame(0, true, half, quint64(half.size()))
            << qint64(0) << false;
    }

    void webSocketLimits()
    {
        QFETCH(QByteArray, frames);
        QFETCH(qint64, padding);
        QFETCH(bool, echoed);
        HttpServerLimits limits;
        limits.maxTextBodyBytes = 64 * 1024;
        auto server = startServer(false, limits);
        const quint16 port = server->port();
        RawWebSocketRun run;
        // rawWebSocket blocks in its socket calls while the server needs this thread's event loop,
        // hence the second thread. `run` is read after runBesideLoop has joined it, so it needs no
        // lock.
        QVERIFY(runBesideLoop([&] { run = rawWebSocket(port, frames, padding); }, 60000));
        QVERIFY(run.upgraded);
        if (echoed) {
            QVERIFY(run.reply);
            QCOMPARE(run.reply->opcode, 1);
            QCOMPARE(run.reply->payload, "echo " + QByteArray(60 * 1024, 'a'));
        } else if (run.reply) {
            QCOMPARE(run.reply->opcode, 8);
            QCOMPARE(run.reply->payload.left(2), QByteArray::fromHex("03f1")); // 1009
        }
        m_serverSocket.reset();
    }

    // One frame header announcing 400 MiB, with payload bytes streaming after it: the server
    // closes at the header instead of buffering what follows.
    void webSocketHugeFrameInBoundedMemory()
    {
        auto server = startServer(false);
        const quint16 port = server->port();
        // Announces 419430400 bytes and carries none of them. 128 MiB are then offered, four times
        // the growth allowed below, so a server that buffered them would be found out.
        const QByteArray header = maskedFrame(2, true, {}, quint64(400) << 20);
        const qint64 before = resetPeakRssKiB();
        RawWebSocketRun run;
        // The sender runs in this same process, so its memory counts in the peak. It sends one
        // block of 1 MiB over and over, which leaves nearly all of the allowance to the server.
        QVERIFY(runBesideLoop([&] { run = rawWebSocket(port, header, qint64(128) << 20); }, 60000));
        const qint64 grown = peakRssKiB() - before;
        QVERIFY(run.upgraded);
        if (run.reply) {
            QCOMPARE(run.reply->opcode, 8);
            QCOMPARE(run.reply->payload.left(2), QByteArray::fromHex("03f1"));
        }
        // The read buffer holds at most one frame of the 16 MiB cap.
        QVERIFY2(grown < 32 * 1024, qPrintable(u"peak grew by %1 KiB"_s.arg(grown)));
        m_serverSocket.reset();
    }

    void oneHostCannotLockOthersOut_data() { addPlainAndTlsRows(); }

    // One host opens more silent connections than the global cap; the server keeps as many as
    // one address may have opening, serves another host meanwhile, and frees the places as soon
    // as the silent ones close.
    void oneHostCannotLockOthersOut()
    {
        QFETCH(bool, tls);
        auto server = startServer(tls, patientLimits());
        const quint16 port = server->port();
        std::vector<std::unique_ptr<SilentPeer>> peers;
        for (int i = 0; i < 40; ++i) {
            peers.push_back(std::make_unique<SilentPeer>(port, "127.0.0.1"));
            QVERIFY(peers.back()->isConnected());
        }
        // 40 attempts less the 8 places of one address leave 32 closed. The wait matters, because
        // the server accepts and refuses only while the event loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(closedCount(peers), qsizetype(32), 20000);

        QCOMPARE(addressSeenFrom(port, tls, u"127.0.0.2"_s), u"127.0.0.2"_s);

        // The 8 that were kept are silent under limits of ten minutes, so it must be the end of
        // their streams that frees the places. For the others the half-close has no effect.
        for (const auto &peer : peers)
            peer->finishSending();
        QTRY_COMPARE_WITH_TIMEOUT(closedCount(peers), qsizetype(40), 20000);
        RawHttpClient again(port, tls);
        QVERIFY(again.connect());
        QVERIFY(again.request("GET", "/a.b-c"));
    }

    void idleConnectionsGiveWay_data() { addPlainAndTlsRows(); }

    // Kept-alive connections that answered a request and wait for nothing hold no place against
    // a newcomer once the global cap is reached.
    void idleConnectionsGiveWay()
    {
        QFETCH(bool, tls);
        HttpServerLimits limits = patientLimits();
        limits.maxConnections = 4;
        auto server = startServer(tls, limits);
        std::vector<std::unique_ptr<RawHttpClient>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<RawHttpClient>(server->port(), tls));
            QVERIFY(held.back()->connect());
            // The answered request is what makes these connections idle ones that may give way. A
            // request still in progress would keep its place, as connectionCap shows.
            QVERIFY(held.back()->request("GET", "/a.b-c"));
        }
        RawHttpClient newcomer(server->port(), tls);
        QVERIFY(newcomer.socket().bind(QHostAddress(u"127.0.0.2"_s)));
        QVERIFY(newcomer.connect());
        QVERIFY(newcomer.request("GET", "/a.b-c"));
        // One newcomer costs one idle connection; the other three stay open for their clients.
        QTRY_COMPARE(std::count_if(held.begin(), held.end(), [](const auto &c) { return !c->isConnected(); }),
                     std::ptrdiff_t(1));
    }

    void stalledHandshakeIsDropped_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing sent") << QByteArray();
        QTest::newRow("hello begun") << QByteArray::fromHex("1603010200010001fc0303");
    }

    // The handshake has a limit of its own; the head limit, far longer here, never comes into it.
    void stalledHandshakeIsDropped()
    {
        QFETCH(QByteArray, sent);
        HttpServerLimits limits = patientLimits();
        // 200 ms here against a head limit of ten minutes from patientLimits. A close within the
        // test's wait can therefore be put down to the handshake limit.
        limits.tlsHandshakeTimeout = std::chrono::milliseconds(200);
        auto server = startServer(true, limits);
        SilentPeer peer(server->port(), "127.0.0.1");
        QVERIFY(peer.isConnected());
        peer.send(sent);
        QTRY_VERIFY_WITH_TIMEOUT(peer.closedByServer(), 60000);
    }

    // A peer's TLS handshake goes on while a handler holds the server's thread.
    void handshakeRunsBesideTheServersThread()
    {
        // The waits are nested so that a failure is reported and nothing hangs: the peer gives up
        // after 30 s, the blocked handler after 60 s, and the client waits 120 s for the handler's
        // answer.
        constexpr int patience = 30'000;
        auto server = startServer(true, patientLimits());
        const quint16 port = server->port();
        // Steps shared by the two threads: the peer reports Connected, the blocked handler sets
        // Go, and the peer ends with Encrypted or Failed. Read and written under the mutex.
        enum Stage { Failed = -1, Start, Connected, Go, Encrypted };
        std::mutex mutex;
        std::condition_variable changed;
        Stage stage = Start;
        const auto moveTo = [&](Stage next) {
            const std::lock_guard lock(mutex);
            stage = next;
            changed.notify_all();
        };
        // The stage once reached holds, or Failed when time ran out.
        const auto awaitStage = [&](auto reached) {
            std::unique_lock lock(mutex);
            // The stage is returned while the lock is still held, so the caller gets the value
            // that satisfied its condition and not one set a moment later.
            return changed.wait_for(lock, std::chrono::seconds(60), [&] { return reached(stage); }) ? stage : Failed;
        };
        std::unique_ptr<QThread> peer(QThread::create([&] {
            // Created inside the thread function, as a Qt object belongs to the thread that makes
            // it. The waitFor calls drive the socket without an event loop in this thread.
            QSslSocket socket;
            QSslConfiguration config = socket.sslConfiguration();
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket.setSslConfiguration(config);
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(patience)) {
                moveTo(Failed);
                return;
            }
            moveTo(Connected);
            // The TCP connection stands but no TLS byte has been sent. Holding the handshake back
            // until Go puts all of it into the time in which the server's thread is blocked.
            if (awaitStage([](Stage s) { return s == Go; }) != Go) {
                moveTo(Failed);
                return;
            }
            socket.startClientEncryption();
            moveTo(socket.waitForEncrypted(patience) ? Encrypted : Failed);
        }));
        peer->start();
        QVERIFY(pumpUntil([&] {
            const std::lock_guard lock(mutex);
            return stage != Start;
        }, patience));
        // Accepted in the order they connected: once this one is answered, the peer is the server's.
        RawHttpClient client(port, true);
        QVERIFY(client.connect());
        QVERIFY(client.request("GET", "/a.b-c"));
        // Runs on this very thread, called by the /block route from within the event loop. Nothing
        // else on the thread can advance meanwhile, so Encrypted can be reached only if the server
        // handles the handshake elsewhere.
        m_whileBlocked = [&] {
            moveTo(Go);
            const bool through = awaitStage([](Stage s) { return s == Encrypted || s == Failed; }) == Encrypted;
            return through ? u"through"_s : u"held up"_s;
        };
        client.send("GET /block HTTP/1.1\r\nhost: x\r\n\r\n");
        const auto answer = client.readResponse(false, 120'000);
        // The function refers to locals of this test, so it must not stay in the fixture after
        // they are gone. The same holds for the peer's thread, which is waited for next.
        m_whileBlocked = nullptr;
        peer->wait();
        QVERIFY(answer);
        QCOMPARE(answer->body, R"({"message":"through"})"_ba);
    }

    // Qt pauses a listener when accept fails for want of descriptors; the server takes up
    // accepting again once they are back.
    void acceptResumesAfterDescriptorsRunOut()
    {
        auto server = startServer(false);
        QSignalSpy acceptErrors(server->server(), &QTcpServer::acceptError);
        // The kernel completes this connection and queues it. The event loop has not run since, so
        // the server has yet to accept it when the descriptors run out.
        SilentPeer queued(server->port(), "127.0.0.1");
        QVERIFY(queued.isConnected());

        rlimit original{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &original) == 0);
        rlimit lowered = original;
        lowered.rlim_cur = rlim_t(QDir(u"/proc/self/fd"_s).count()) + 16;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &lowered) == 0);
        std::vector<int> fillers;
        // Takes every descriptor the lowered limit still allows. The limit is lowered first so
        // that this needs few of them instead of the many a normal limit permits.
        for (int fd; (fd = ::dup(queued.fd())) >= 0;)
            fillers.push_back(fd);
        // Running the event loop lets the server try the queued connection and fail. The result is
        // kept and checked only after the descriptors and the limit are restored, so a failure
        // here does not spoil the tests that follow.
        const bool failed = acceptErrors.wait(20000);
        for (int fd : fillers)
            ::close(fd);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &original) == 0);
        QVERIFY(failed);

        RawHttpClient client(server->port());
        QVERIFY(client.connect());
        QVERIFY(client.request("GET", "/a.b-c", {}, {}));
    }

    // Accepting pauses while no more than the reserve of descriptors is free, and takes up the
    // connections waiting in the backlog as soon as answered peers have gone.
    void acceptPausesAtDescriptorReserve()
    {
        HttpServerLimits limits = patientLimits();
        // Both caps lie above the 30 peers, so descriptors alone can hold connections back.
        limits.maxConnectionsPerAddress = 64;
        limits.maxConnections = 64;
        // Small enough that it stays under a quarter of the lowered limit, however few
        // descriptors the process holds when the test starts.
        limits.descriptorReserve = 8;
        auto server = startServer(false, limits);
        QSignalSpy accepting(server.get(), &SimpleServer::acceptingChanged);
        constexpr int peerCount = 30;
        // Room for the peers' own ends and ten accepted ones before the reserve.
        DescriptorLimit limit(peerCount + limits.descriptorReserve + 10);
        // The sum is 30 + 8 + 10 = 48 free descriptors. The peers' own ends take 30 of the 18 +
        // 30, ten accepted connections bring the rest down to 8, and there the server must pause
        // with 20 connections waiting.
        QVERIFY(limit.isSet());
        std::vector<std::unique_ptr<SilentPeer>> peers;
        for (int i = 0; i < peerCount; ++i) {
            peers.push_back(std::make_unique<SilentPeer>(server->port(), "127.0.0.1"));
            QVERIFY(peers.back()->isConnected());
            peers.back()->send("GET /a.b-c HTTP/1.1\r\nhost: x\r\n\r\n");
        }
        QVERIFY(accepting.wait(20000));
        QCOMPARE(accepting.first().first().toBool(), false);
        // Looks for 6 free ones, two below the reserve of 8, which leaves room for a descriptor or
        // two opened for other purposes. The point is that the server stopped before it ran out.
        QVERIFY(freeDescriptors(limits.descriptorReserve - 2) == limits.descriptorReserve - 2);

        // Each answered peer leaves, which frees its place and descriptor for one in the backlog.
        int answered = 0;
        // Called again and again by the wait below, so it returns a running total. A peer that has
        // its answer is destroyed and its place left null, which keeps it from being counted
        // twice.
        const auto answerAll = [&] {
            for (auto &peer : peers) {
                if (peer && peer->received().startsWith("HTTP/1.1 200")) {
                    peer.reset();
                    ++answered;
                }
            }
            return answered;
        };
        QTRY_COMPARE_WITH_TIMEOUT(answerAll(), peerCount, 30000);
        // At least one pause and one resumption. More pairs are possible while the backlog drains,
        // so the count has no upper bound, but the last change must leave the server accepting.
        QVERIFY(accepting.count() >= 2);
        QCOMPARE(accepting.last().first().toBool(), true);
    }

    // Qt loads its TLS backend on first use. A start that cannot load it fails with that error
    // instead of serving, and cannot fail later: a child process binds with no descriptor free.
    void missingTlsBackendFailsAtStart()
    {
        QProcess child;
        // A process of its own is needed because the tests in this one may have loaded the backend
        // already. Its exit code says whether bind failed with a TlsException, and what it printed
        // shows up in the failure message.
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(bindWithoutDescriptorsArgument)});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray printed = child.readAllStandardOutput();
        QVERIFY2(child.exitCode() == 0, printed.constData());
        QVERIFY2(printed.startsWith("No TLS backend is available"), printed.constData());
    }

    void closeAbortsConnections()
    {
        auto server = startServer(true);
        RawHttpClient client(server->port(), true);
        QVERIFY(client.connect());
        QVERIFY(client.request("GET", "/a.b-c"));
        // Left unanswered on purpose: the handler sleeps for 700 ms, so the close comes upon a
        // connection with a request under way and has to end it.
        client.send("GET /slow HTTP/1.1\r\n\r\n");
        QCoro::waitFor(server->close());
        QVERIFY(client.waitClosed());
        RawHttpClient late(server->port());
        QVERIFY(!late.connect());
    }

    void webSocketOutlivesClose()
    {
        // Clears what earlier tests may have left. The wait for m_serverSocket below would
        // otherwise be satisfied at once by an old socket.
        m_serverSocket.reset();
        m_socketFingerprint.reset();
        auto server = startServer(true);
        const quint16 port = server->port();

        QWebSocket client;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls.setPrivateKey(test::testTlsPair(1).key);
        tls.setLocalCertificate(test::testTlsPair(1).certificate);
        client.setSslConfiguration(tls);
        QSignalSpy connected(&client, &QWebSocket::connected);
        QSignalSpy received(&client, &QWebSocket::textMessageReceived);
        client.open(QUrl(u"wss://127.0.0.1:"_s + QString::number(port) + u"/api/kelmarin/v1/events"_s));
        QVERIFY(connected.wait());
        QTRY_VERIFY(m_serverSocket);
        QCOMPARE(m_socketFingerprint, test::testTlsPair(1).fingerprint);
        // Without a parent the socket is not part of the server's object tree, so destroying the
        // server does not delete it along with its children.
        QVERIFY(!m_serverSocket->parent());

        QCoro::waitFor(server->close());
        // From here on just the fixture's pointer keeps the connection alive. The echo must still
        // come back, which needs the socket to be free of any tie to the destroyed server.
        server.reset();

        client.sendTextMessage(u"still here"_s);
        QVERIFY(received.wait());
        QCOMPARE(received.first().first().toString(), u"echo still here"_s);
        // Set up before the client closes, so that the signal cannot be emitted unobserved.
        QSignalSpy serverSideClosed(m_serverSocket.get(), &ServerWebSocket::disconnected);
        client.close();
        QVERIFY(serverSideClosed.wait());
        // Gives up ownership without deleting and leaves the deletion to the event loop, so the
        // socket is not destroyed while it may still be finishing its disconnection.
        m_serverSocket.release()->deleteLater();
    }

    void gigabyteBodyInBoundedMemory()
    {
        auto server = startServer(false);
        const quint16 port = server->port();
        // 1073741824 bytes, exactly 1024 pattern blocks. Against that the allowed growth of 32 MiB
        // is small, so a server that kept the body could not stay under it.
        constexpr qint64 total = qint64(1) << 30;
        constexpr int block = patternBlock;

        const qint64 before = resetPeakRssKiB();

        // A plain blocking sender on its own thread: it produces the bytes on the fly and is
        // held back by TCP alone.
        std::string reply;
        const bool finished = runBesideLoop([port, &reply] {
            const int fd = connectFrom(port, "127.0.0.1");
            if (fd < 0)
                return;
            const std::string head = "POST /count HTTP/1.1\r\nhost: x\r\ncontent-length: "
                + std::to_string(total) + "\r\n\r\n";
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            const char *data = patternBytes().constData();
            for (qint64 sent = 0; sent < total;) {
                // Sends at most to the end of the current block and goes on from wherever the
                // kernel stopped. After 700000 bytes, for instance, the next call offers 348576
                // from offset 700000, so the receiver's pattern stays in step.
                const ssize_t n = ::send(fd, data + (sent % block), size_t(block - sent % block), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                reply.append(buffer, size_t(n));
                // The server keeps the connection open after its answer, so the closing brace of
                // the JSON object marks the end. Waiting for the stream to end would take until a
                // time limit.
                if (reply.find("}") != std::string::npos)
                    break;
            }
            ::close(fd);
        }, 60000);
        QVERIFY(finished);

        // The members stand in the order in which countBody sets them, and the text is searched
        // for because `reply` holds the head of the answer as well.
        const std::string expected = R"({"size":)" + std::to_string(total) + R"(,"intact":true})";
        QVERIFY2(reply.find(expected) != std::string::npos, reply.c_str());
        const qint64 grown = peakRssKiB() - before;
        QVERIFY2(grown < 32 * 1024, qPrintable(u"peak grew by %1 KiB"_s.arg(grown)));
    }
};

// The child of missingTlsBackendFailsAtStart: binds an HTTPS server once every descriptor is
// taken, prints the error and exits 0 when the bind failed with a TlsException.
int bindHttpsWithoutDescriptors()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Keeps the loop below short, since the usual limit may be very large. The change and the
    // descriptors taken last as long as this child process, so nothing is restored.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    while (::dup(STDERR_FILENO) >= 0) {
    }
    HttpServerConfig config;
    config.address = QHostAddress::LocalHost;
    // Never read: the backend is checked first.
    config.tls = TlsIdentity{"key", "certificate"};
    // Stays 1 if the bind succeeds or fails with some other error. The text printed tells those
    // cases apart for the parent: "bound", or the error with its type.
    int status = 1;
    QString printed = u"bound"_s;
    try {
        SimpleServer::bind(config);
    } catch (const TlsException &e) {
        status = 0;
        printed = e.message();
    } catch (const VarneskException &e) {
        printed = e.toString();
    }
    std::fputs(printed.toUtf8().constData(), stdout);
    std::fflush(stdout);
    return status;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Looked at before QTest::qExec, which would take the argument for one of its own options or
    // test names. The application object exists by then, as both ways use Qt facilities that rely
    // on it.
    if (argc == 2 && std::strcmp(argv[1], bindWithoutDescriptorsArgument) == 0)
        return bindHttpsWithoutDescriptors();
    TestHttpServer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_httpserver.moc"
