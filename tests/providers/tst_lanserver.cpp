/*
 * Runs the LAN server in this process and talks to it over loopback with a raw HTTP client,
 * playing both the sender and the user. Receiver bundles the environment, settings, container and
 * started server of one test. An offer goes in as a prepare-upload request; the controller accepts
 * it, refuses it or puts it to the user, and an accepted offer yields a session id and a token per
 * file for the uploads. The tests compare the HTTP answer with the controller's session, the
 * published copy of it and the files in the inbox. Client and server share one event loop, so
 * waiting means pumping it.
 */
#ifndef Q_MOC_RUN // moc cannot parse the concepts header the provider headers pull in
#include "core/receive/receivecontroller.h"
#include "framework/provider/asyncprovider.h"
#include "providers/lanfixture.h"
#include "providers/settingsproviders.h"
#include "providers/networkproviders.h"
#include "providers/receiveproviders.h"
#include "providers/serverproviders.h"
#include "support/awaitresult.h"
#include "support/rawhttpclient.h"
#include "support/tempenv.h"
#include "support/testtls.h"
#endif

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

// Lets the policy be a column of test data.
Q_DECLARE_METATYPE(varnesk::ReceiveConfirmPolicy)

namespace {

// What the test does in the user's place once an offer is put to them. acceptEmpty accepts without
// choosing a file, and timeout stays silent until the decision limit runs out. The data tables
// carry these values as int.
enum class UserAction { none, accept, acceptEmpty, decline, timeout };

// One receiver: settings, container and running server.
struct Receiver
{
    // Members are destroyed in reverse order: the server state and the container go before the
    // environment their files lie in.
    TempEnv env;
    SettingsState settings;
    std::unique_ptr<ProviderContainer> container;
    std::optional<ServerState> server;

    explicit Receiver(bool https, ReceiveConfirmPolicy policy = ReceiveConfirmPolicy::autoSaveWithinLimit,
                      std::optional<QString> pin = {}, ReceiveController::Limits limits = {},
                      bool damagedFavorites = false)
    {
        // The policy and PIN are put in before the container is built, since it takes a copy of
        // the settings. An error while starting leaves the constructor as an exception.
        settings = receiverSettings(env, https);
        settings.receiveConfirmPolicy = policy;
        settings.receivePin = pin;
        container = receiverContainer(settings, limits, damagedFavorites);
        server = startServer(*container);
    }

    // Only a case about the user's silence may let the decision time out: on a loaded machine a
    // short limit would end offers that other cases are still working with.
    static ReceiveController::Limits shortDecision()
    {
        ReceiveController::Limits limits;
        limits.decisionTimeout = std::chrono::milliseconds(100);
        return limits;
    }

    // Reads the stored server state, so that has to be present, and a test that restarts the
    // server must store the new state here first.
    quint16 port() const { return quint16(server->port); }
    bool https() const { return settings.https; }
    // The controller holds the session itself, while published() below gives the copy meant for
    // the rest of the app. That copy follows at the end of the event loop's turn, so right after a
    // change the two can differ.
    std::shared_ptr<ReceiveController> controller() const { return container->read(receiveControllerProvider); }
    std::optional<ReceiveSessionState> published() const { return container->read(incomingRequestProvider); }
    QString inbox() const { return *settings.destination; }

    std::optional<RawResponse> call(const QByteArray &method, const QByteArray &target,
                                    const QByteArray &body = {}, const QString &from = {})
    {
        // Each call opens its own connection, so it can run beside another client whose request is
        // still open.
        RawHttpClient client(port(), https());
        if (!from.isEmpty())
            client.socket().bind(QHostAddress(from));
        if (!client.connect())
            return std::nullopt;
        return client.request(method, target, body);
    }

    // An offer answered at once (no question put to the user).
    PrepareUploadResponseDto accepted(const QList<qint64> &sizes, const QList<QByteArray> &hashes = {})
    {
        // A refused offer aborts the whole test program, because the QtTest checks cannot leave a
        // function that returns a value.
        const auto r = call("POST", "/api/trelvo/v2/prepare-upload", offerBody(sizes, hashes));
        if (!r || r->status != 200)
            qFatal("offer not accepted");
        const Json j = Json::parse(r->body.toStdString());
        PrepareUploadResponseDto dto{QString::fromStdString(j["sessionId"].get<std::string>()), {}};
        // Keeps the order of the answer; the file number given to uploadTarget() is an index into
        // this list.
        for (const auto &[k, v] : j["files"].items())
            dto.files.append({QString::fromStdString(k), QString::fromStdString(v.get<std::string>())});
        return dto;
    }

    // Sends an offer on client without reading the answer; true once it waits for the user.
    bool offerPutToUser(RawHttpClient &client, const QList<qint64> &sizes, const QByteArray &path = "/api/trelvo/v2/prepare-upload")
    {
        // Connects only when the caller has not, so a client can be connected or bound beforehand.
        if (!client.isConnected() && !client.connect())
            return false;
        const QByteArray body = offerBody(sizes);
        // Sent raw and not through request(), which would wait for an answer that comes only after
        // the user has decided. The client has to stay alive until then, as its connection carries
        // the open request.
        client.send("POST " + path + " HTTP/1.1\r\nhost: x\r\ncontent-length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Any published session ends this wait, so none may be left over from before the offer.
        return pumpUntil([&] { return published().has_value(); });
    }

    // The v2 route names the session as well; the v1 route identifies the upload by file id and
    // token alone. For file 0 of session S with token T the v2 result is
    // /api/trelvo/v2/upload?sessionId=S&fileId=f0&token=T.
    static QByteArray uploadTarget(const PrepareUploadResponseDto &s, int file, bool v2 = true)
    {
        return (v2 ? QByteArray("/api/trelvo/v2/upload?sessionId=" + s.sessionId.toUtf8() + "&")
                   : QByteArray("/api/trelvo/v1/send?"))
               + "fileId=" + s.files[file].first.toUtf8() + "&token=" + s.files[file].second.toUtf8();
    }

    // Hidden files are listed too, so a dot-named part file left by a failed upload shows up. An
    // inbox that does not exist yet gives an empty list.
    QStringList inboxEntries() const
    {
        return QDir(inbox()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// Parsing without exceptions gives a discarded value for bad or empty text, which is no object, so
// an answer without a JSON message, such as a 204, reads as empty.
QByteArray message(const RawResponse &r)
{
    const Json j = Json::parse(r.body.toStdString(), nullptr, false);
    return j.is_object() && j.contains("message") ? QByteArray::fromStdString(j["message"].get<std::string>())
                                                  : QByteArray();
}

} // namespace

// Each test function builds its own receiver or container, so sessions, PIN lockouts and ports do
// not carry over between rows.
class TestLanServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void info_data();
    void info();
    void registerRoute_data();
    void registerRoute();
    void portMovesToNextFree();
    void allPortsTaken_data();
    void allPortsTaken();
    void aliasChangeRestartsOnSamePort();
    void prepareUpload_data();
    void prepareUpload();
    void pinLockout();
    void finishedSessionGivesWay();
    void answerAfterCancelDeclines();
    void damagedFavoritesStillDecide();
    void uploadChecks_data();
    void uploadChecks();
    void failedFileUploadedAgain();
    void droppedUploadLeavesFileFailed();
    void longNameIsShortenedKeepingItsExtension();
    void offerOfAFileWithoutIdIsDeclined();
    void unrecordedPartFileNamesStayAtStart();
    void cancel_data();
    void cancel();
};

void TestLanServer::info_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<QByteArray>("path");
    // Gives four rows, from "http v1" to "https v2": both routes are to answer alike over both
    // schemes.
    for (bool https : {false, true}) {
        const QByteArray scheme = https ? "https" : "http";
        QTest::newRow(QByteArray(scheme + " v1").constData()) << https << QByteArray("/api/trelvo/v1/info");
        QTest::newRow(QByteArray(scheme + " v2").constData()) << https << QByteArray("/api/trelvo/v2/info");
    }
}

void TestLanServer::info()
{
    QFETCH(bool, https);
    QFETCH(QByteArray, path);
    Receiver receiver(https);
    QVERIFY(receiver.server);
    QCOMPARE(receiver.server->https, https);
    const auto r = receiver.call("GET", path);
    QVERIFY(r);
    QCOMPARE(r->status, 200);
    const Json j = Json::parse(r->body.toStdString());
    QStringList keys;
    for (const auto &[k, v] : j.items())
        keys.append(QString::fromStdString(k));
    // Compares the full list of keys, so a field too many, such as the port, fails as surely as a
    // missing one.
    QCOMPARE(keys, (QStringList{u"alias"_s, u"version"_s, u"deviceModel"_s, u"deviceType"_s,
                                u"fingerprint"_s, u"download"_s}));
    QCOMPARE(j["alias"], "Receiver");
    QCOMPARE(j["version"], "2.1");
    QCOMPARE(j["deviceModel"], "Linux");
    QCOMPARE(j["deviceType"], "desktop");
    // The fingerprint is that of the certificate the fixture gives the server, over plain HTTP
    // too.
    QCOMPARE(QString::fromStdString(j["fingerprint"].get<std::string>()), testTlsPair(0).fingerprint);
    QCOMPARE(j["download"], false);
}

void TestLanServer::registerRoute_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("well formed") << QByteArray(R"({"alias":"Peer","fingerprint":"AB","port":53317})") << 204;
    QTest::newRow("no fingerprint") << QByteArray(R"({"alias":"Peer"})") << 400;
    // Valid JSON with the right keys still fails when a value has the wrong type.
    QTest::newRow("alias not a text") << QByteArray(R"({"alias":5,"fingerprint":"AB"})") << 400;
    QTest::newRow("not json") << QByteArray("alias=Peer") << 400;
    QTest::newRow("not an object") << QByteArray("[1]") << 400;
    // The byte 0xFF does not occur in UTF-8; apart from it this body has the form of a good one.
    QTest::newRow("not utf-8") << QByteArray("{\"alias\":\"\xff\",\"fingerprint\":\"AB\"}") << 400;
}

void TestLanServer::registerRoute()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    Receiver receiver(false);
    for (const QByteArray path : {"/api/trelvo/v1/register", "/api/trelvo/v2/register"}) {
        // Each registration covers a single message, so it is repeated for both paths.
        if (status == 400)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Malformed register request from 127.0.0.1"_s));
        const auto r = receiver.call("POST", path, body);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        // A 204 has no body, which message() turns into an empty text.
        QCOMPARE(message(*r), status == 400 ? QByteArray("Invalid body") : QByteArray());
    }
}

void TestLanServer::portMovesToNextFree()
{
    TempEnv env;
    auto settings = receiverSettings(env, false);
    QTcpServer squatter;
    // Takes the first port of the run before the server starts. With port 30000 taken the server
    // has to come up on 30001, which freePortRun() found free along with the rest of the run.
    QVERIFY(squatter.listen(QHostAddress::LocalHost, quint16(settings.port)));
    auto container = receiverContainer(settings);
    const auto server = startServer(*container);
    QVERIFY(server);
    QCOMPARE(server->port, settings.port + 1);
    RawHttpClient client(quint16(server->port));
    QVERIFY(client.connect());
    QCOMPARE(client.request("GET", "/api/trelvo/v2/info")->status, 200);
}

void TestLanServer::allPortsTaken_data()
{
    QTest::addColumn<qint64>("port"); // 0: a free run of ten
    QTest::addColumn<int>("taken");
    QTest::newRow("all ten taken") << qint64(0) << 10;
    // past 65535 a port would wrap (to 0, a random port): those candidates fail
    QTest::newRow("top of the range") << qint64(65530) << 6;
    // No candidate is a valid port, so nothing needs to be taken. Cut to 16 bits, 70000 would be
    // 4464, a real port on which the server must not turn up.
    QTest::newRow("above the range") << qint64(70000) << 0;
}

void TestLanServer::allPortsTaken()
{
    QFETCH(qint64, port);
    QFETCH(int, taken);
    TempEnv env;
    auto settings = receiverSettings(env, true);
    if (port != 0)
        settings.port = port;
    // Kept until the end of the test, because a squatter that is destroyed frees its port. The
    // pointers are needed as a QTcpServer can be neither copied nor moved.
    std::vector<std::unique_ptr<QTcpServer>> squatters;
    for (int i = 0; i < taken; ++i) {
        squatters.push_back(std::make_unique<QTcpServer>());
        QVERIFY(squatters.back()->listen(QHostAddress::LocalHost, quint16(settings.port + i)));
    }
    auto container = receiverContainer(settings);
    // The failure shows twice: as the exception from awaiting the start, and as an error kept by
    // the provider, with no server state beside it.
    QVERIFY_THROWS_EXCEPTION(SocketException, startServer(*container));
    const auto value = container->read(serverLifecycleProvider);
    QVERIFY(value.hasError());
    QVERIFY(!value.hasValue());
}

void TestLanServer::aliasChangeRestartsOnSamePort()
{
    Receiver receiver(true);
    const auto before = receiver.server->port;
    // A QPointer turns null when the old server is deleted, so the comparison below cannot be
    // misled by a new server placed at the same address.
    const QPointer<SimpleServer> oldServer = receiver.server->httpServer;
    auto settings = receiver.settings;
    settings.alias = u"Renamed"_s;
    receiver.container->set(testSettingsProvider, settings);
    const auto after = awaitResult(providerFuture(*receiver.container, serverLifecycleProvider));
    QVERIFY(after);
    // Holds only if the old server has let go of the port before the new one binds it; otherwise
    // the new one would move on to the next port, as in portMovesToNextFree().
    QCOMPARE(after->port, before);
    QCOMPARE(after->alias, u"Renamed"_s);
    QVERIFY(after->httpServer != oldServer);
    // port() reads this state, so it is replaced before the next call.
    receiver.server = after;
    const auto r = receiver.call("GET", "/api/trelvo/v2/info");
    QVERIFY(r);
    QCOMPARE(Json::parse(r->body.toStdString())["alias"], "Renamed");

    // another setting leaves the server alone
    settings.theme = ThemeMode::dark;
    receiver.container->set(testSettingsProvider, settings);
    QCOMPARE(awaitResult(providerFuture(*receiver.container, serverLifecycleProvider))->httpServer,
             after->httpServer);
}

// Each row is one offer: the receiver's policy and PIN, the query, the declared sizes, whether it
// is a text message and whether a session is already running. Then come the user's action and the
// expected status and message. asked tells whether the user is to be consulted at all; where it is
// false the answer has to come without one.
void TestLanServer::prepareUpload_data()
{
    QTest::addColumn<ReceiveConfirmPolicy>("policy");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<bool>("textMessage");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("sameId"); // the second offered file repeats the first one's id

    using P = ReceiveConfirmPolicy;
    const QList<qint64> small{10, 20};
    const int none = int(UserAction::none), accept = int(UserAction::accept),
              empty = int(UserAction::acceptEmpty), decline = int(UserAction::decline),
              timeout = int(UserAction::timeout);
    QTest::newRow("within limit, small") << P::autoSaveWithinLimit << QString() << QByteArray() << small << false << false << none << 200 << QByteArray() << false << false;
    // 157286000 + 400 = 157286400 bytes, which is 150 * 1024 * 1024. The limit itself still passes
    // without a question, and the row below with 401 is the first that is put to the user.
    QTest::newRow("within limit, at the limit") << P::autoSaveWithinLimit << QString() << QByteArray() << QList<qint64>{157286000, 400} << false << false << none << 200 << QByteArray() << false << false;
    QTest::newRow("within limit, one byte over, accepted") << P::autoSaveWithinLimit << QString() << QByteArray() << QList<qint64>{157286000, 401} << false << false << accept << 200 << QByteArray() << true << false;
    // 2^40 bytes, far over the limit of the other policy: saving all looks at no size.
    QTest::newRow("save all, large") << P::autoSaveAll << QString() << QByteArray() << QList<qint64>{1LL << 40} << false << false << none << 200 << QByteArray() << false << false;
    // A text message is put to the user even under the policy that saves all files unasked.
    QTest::newRow("save all, message asked") << P::autoSaveAll << QString() << QByteArray() << QList<qint64>{5} << true << false << accept << 200 << QByteArray() << true << false;
    QTest::newRow("always confirm") << P::alwaysConfirm << QString() << QByteArray() << small << false << false << accept << 200 << QByteArray() << true << false;
    // Accepting without a file is no refusal: the sender gets 204 and no session remains.
    QTest::newRow("user accepts nothing") << P::alwaysConfirm << QString() << QByteArray() << small << false << false << empty << 204 << QByteArray() << true << false;
    QTest::newRow("user declines") << P::alwaysConfirm << QString() << QByteArray() << small << false << false << decline << 403 << QByteArray("Request declined") << true << false;
    QTest::newRow("no answer in time") << P::alwaysConfirm << QString() << QByteArray() << small << false << false << timeout << 403 << QByteArray("Request declined") << true << false;
    QTest::newRow("pin matches") << P::autoSaveAll << u"1234"_s << QByteArray("?pin=1234") << small << false << false << none << 200 << QByteArray() << false << false;
    QTest::newRow("pin missing") << P::autoSaveAll << u"1234"_s << QByteArray() << small << false << false << none << 403 << QByteArray("Request declined") << false << false;
    QTest::newRow("pin wrong") << P::autoSaveAll << u"1234"_s << QByteArray("?pin=1235") << small << false << false << none << 403 << QByteArray("Request declined") << false << false;
    QTest::newRow("empty pin setting") << P::autoSaveAll << u""_s << QByteArray() << small << false << false << none << 200 << QByteArray() << false << false;
    QTest::newRow("busy") << P::autoSaveAll << QString() << QByteArray() << small << false << true << none << 409 << QByteArray("Busy or invalid request") << false << false;
    // A running session is checked before the PIN, so the answer is 409 and not the 403 of a wrong
    // PIN.
    QTest::newRow("busy, wrong pin") << P::autoSaveAll << u"1234"_s << QByteArray("?pin=9") << small << false << true << none << 409 << QByteArray("Busy or invalid request") << false << false;
    // A negative size declares none: under the limit's policy that is put to the user.
    QTest::newRow("within limit, no size declared, asked") << P::autoSaveWithinLimit << QString() << QByteArray() << QList<qint64>{-1, 10} << false << false << accept << 200 << QByteArray() << true << false;
    QTest::newRow("within limit, no size declared, declined") << P::autoSaveWithinLimit << QString() << QByteArray() << QList<qint64>{-5} << false << false << decline << 403 << QByteArray("Request declined") << true << false;
    QTest::newRow("save all, no size declared") << P::autoSaveAll << QString() << QByteArray() << QList<qint64>{-1} << false << false << none << 200 << QByteArray() << false << false;
    // Added as plain signed numbers these two would pass the 64-bit maximum and could come out
    // negative, which would look like a small offer. The question to the user shows that such a
    // sum counts as over the limit.
    QTest::newRow("sizes overflow, asked") << P::autoSaveWithinLimit << QString() << QByteArray() << QList<qint64>{std::numeric_limits<qint64>::max(), 10} << false << false << decline << 403 << QByteArray("Request declined") << true << false;
    // Each file alone is below 157286400 bytes, but together they are 200000000. Counting a
    // repeated id just once would let the offer through unasked.
    QTest::newRow("repeated id, sizes summed, asked") << P::autoSaveWithinLimit << QString() << QByteArray() << QList<qint64>{100000000, 100000000} << false << false << decline << 403 << QByteArray("Request declined") << true << true;
    // An offer of nothing is refused outright, even where all files are saved without a question.
    QTest::newRow("no file") << P::autoSaveAll << QString() << QByteArray() << QList<qint64>{} << false << false << none << 403 << QByteArray("Request declined") << false << false;
}

void TestLanServer::prepareUpload()
{
    QFETCH(ReceiveConfirmPolicy, policy);
    QFETCH(QString, pin);
    QFETCH(QByteArray, query);
    QFETCH(QList<qint64>, sizes);
    QFETCH(bool, textMessage);
    QFETCH(bool, busy);
    QFETCH(int, action);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QFETCH(bool, asked);
    QFETCH(bool, sameId);

    // A null text means that no PIN is set, while an empty one is passed on as a PIN that is set
    // but empty. Only the timeout row gets the short decision limit.
    Receiver receiver(true, policy, pin.isNull() ? std::nullopt : std::optional<QString>(pin),
                      action == int(UserAction::timeout) ? Receiver::shortDecision() : ReceiveController::Limits{});
    if (busy) {
        // The offer that makes the receiver busy has to be accepted itself, so it carries the
        // right PIN whatever the row's own query says.
        const QByteArray pinQuery = pin.isEmpty() ? QByteArray() : "?pin=" + pin.toUtf8();
        QCOMPARE(receiver.call("POST", "/api/trelvo/v2/prepare-upload" + pinQuery, offerBody({1}))->status, 200);
    }
    if (action == int(UserAction::timeout))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Incoming receive decision timed out for Sender"_s));

    RawHttpClient client(receiver.port(), true);
    QVERIFY(client.connect());
    QByteArray body = offerBody(sizes, {}, textMessage ? std::optional<QString>(u"hello"_s) : std::nullopt);
    // Changes only the id inside the second file; its key in the files object stays f1. The body
    // is dumped without spaces, so the text matches as written. This comes before the request is
    // put together, since content-length is taken from the final body.
    if (sameId)
        body.replace(R"("id":"f1")", R"("id":"f0")");
    // Sent without waiting for the answer, as the user may have to decide first. This offer uses
    // the v1 route, while the one that makes the receiver busy came by v2, so the rows also show
    // that both routes share one session.
    client.send("POST /api/trelvo/v1/send-request" + query + " HTTP/1.1\r\nhost: x\r\ncontent-length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    if (asked) {
        QVERIFY(pumpUntil([&] { return receiver.published().has_value(); }));
        const auto session = *receiver.published();
        QCOMPARE(session.status, SessionStatus::waiting);
        QCOMPARE(session.message().has_value(), textMessage);
        // Maps each file id to the name to save it under; here all files are accepted under the
        // names they were offered with.
        QHash<QString, QString> all;
        for (const auto &[id, f] : session.files)
            all.insert(id, f.file.fileName);
        // The timeout row matches no branch: nothing is answered, and readResponse() below waits
        // until the limit has run out.
        if (action == int(UserAction::accept))
            receiver.controller()->acceptFileRequest(all);
        else if (action == int(UserAction::acceptEmpty))
            receiver.controller()->acceptFileRequest({});
        else if (action == int(UserAction::decline))
            receiver.controller()->declineFileRequest();
    }
    const auto r = client.readResponse();
    QVERIFY(r);
    QCOMPARE(r->status, status);
    // The fetched column named message hides the helper of the same name, hence the leading
    // colons.
    QCOMPARE(::message(*r), message);
    if (status == 200) {
        const Json j = Json::parse(r->body.toStdString());
        QCOMPARE(j["files"].size(), size_t(sizes.size()));
        QCOMPARE(QString::fromStdString(j["sessionId"].get<std::string>()), receiver.controller()->state()->sessionId);
        QCOMPARE(receiver.controller()->state()->status, SessionStatus::sending);
    } else if (!busy) {
        QVERIFY(!receiver.controller()->state());
        QVERIFY(!receiver.published());
    }
}

void TestLanServer::pinLockout()
{
    Receiver receiver(false, ReceiveConfirmPolicy::autoSaveAll, u"4321"_s);
    // Sends the five wrong PINs 0000 to 0004. Each is refused with the same 403 that the lockout
    // gives afterwards, so a sender cannot tell the two apart by status.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(receiver.call("POST", "/api/trelvo/v2/prepare-upload?pin=000" + QByteArray::number(i), offerBody({1}))->status, 403);
    // locked for this address: the right PIN is not even compared
    QCOMPARE(receiver.call("POST", "/api/trelvo/v2/prepare-upload?pin=4321", offerBody({1}))->status, 403);
    // another address is not locked
    QCOMPARE(receiver.call("POST", "/api/trelvo/v2/prepare-upload?pin=4321", offerBody({1}), u"127.0.0.2"_s)->status, 200);
}

void TestLanServer::finishedSessionGivesWay()
{
    Receiver receiver(false, ReceiveConfirmPolicy::autoSaveAll);
    const QByteArray data = "abc";
    const auto first = receiver.accepted({3});
    // The only file of the offer is complete, which finishes the session; a finished session no
    // longer blocks the next offer.
    QCOMPARE(receiver.call("POST", Receiver::uploadTarget(first, 0), data)->status, 200);
    QCOMPARE(receiver.controller()->state()->status, SessionStatus::finished);
    QCOMPARE(receiver.published()->status, SessionStatus::finished);
    const auto second = receiver.accepted({3});
    QVERIFY(second.sessionId != first.sessionId);

    // a sending session without uploads gives way once idle for the limit
    ReceiveController::Limits idle;
    // With a limit of zero a session counts as idle at once, so the second offer below can replace
    // the first without any waiting.
    idle.idleSession = std::chrono::milliseconds(0);
    Receiver lazy(false, ReceiveConfirmPolicy::autoSaveAll, {}, idle);
    const auto a = lazy.accepted({3});
    const auto b = lazy.accepted({3});
    QVERIFY(a.sessionId != b.sessionId);
    // ... but never while one of its uploads is under way
    RawHttpClient slow(lazy.port());
    QVERIFY(slow.connect());
    // Declares three bytes but sends one, which holds the upload open for as long as the test
    // needs.
    slow.send("POST " + Receiver::uploadTarget(b, 0) + " HTTP/1.1\r\nhost: x\r\ncontent-length: 3\r\n\r\na");
    // Waits until the server has taken up the upload; an offer sent earlier could still find the
    // session idle and replace it.
    QVERIFY(pumpUntil([&] { return lazy.controller()->state()->file(u"f0"_s)->status == FileStatus::sending; }));
    QCOMPARE(lazy.call("POST", "/api/trelvo/v2/prepare-upload", offerBody({3}))->status, 409);
    slow.send("bc");
    QCOMPARE(slow.readResponse()->status, 200);

    // a session with errors holds while a failed file is uploaded again
    Receiver retry(false, ReceiveConfirmPolicy::autoSaveAll);
    const QByteArray big(100000, 'x');
    const auto failed = retry.accepted({big.size()}, {sha256Hex(big)});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Failed to save file0.bin"_s));
    // Five bytes instead of the 100000 that were offered and hashed, so saving fails and the
    // session ends with errors.
    QCOMPARE(retry.call("POST", Receiver::uploadTarget(failed, 0), "short")->status, 500);
    QCOMPARE(retry.controller()->state()->status, SessionStatus::finishedWithErrors);
    RawHttpClient uploader(retry.port());
    QVERIFY(uploader.connect());
    // The same token is used again for the failed file, and 3000 of the 100000 bytes keep this
    // second try open while another offer knocks.
    uploader.send("POST " + Receiver::uploadTarget(failed, 0) + " HTTP/1.1\r\nhost: x\r\ncontent-length: "
                  + QByteArray::number(big.size()) + "\r\n\r\n" + big.first(3000));
    QVERIFY(pumpUntil([&] { return retry.controller()->state()->file(u"f0"_s)->status == FileStatus::sending; }));
    const auto busy = retry.call("POST", "/api/trelvo/v2/prepare-upload", offerBody({3}));
    QCOMPARE(busy->status, 409);
    // The remaining 97000 bytes complete the file. The session id is still the one from the start,
    // and the errors of the first try are cleared from its status.
    uploader.send(big.sliced(3000));
    QCOMPARE(uploader.readResponse()->status, 200);
    QCOMPARE(retry.controller()->state()->sessionId, failed.sessionId);
    QCOMPARE(retry.controller()->state()->status, SessionStatus::finished);
}

void TestLanServer::answerAfterCancelDeclines()
{
    Receiver receiver(false, ReceiveConfirmPolicy::alwaysConfirm);
    RawHttpClient client(receiver.port());
    QVERIFY(receiver.offerPutToUser(client, {4}));
    // No session id is given: the sender has not been told one yet, as its offer is still
    // unanswered.
    QCOMPARE(receiver.call("POST", "/api/trelvo/v2/cancel")->status, 200);
    QCOMPARE(receiver.published()->status, SessionStatus::canceledBySender);
    // The user accepts after the sender has gone. That must not revive the session: the open
    // request is answered with 403 and the controller is left without a session.
    receiver.controller()->acceptFileRequest({{u"f0"_s, u"file0.bin"_s}});
    const auto r = client.readResponse();
    QVERIFY(r);
    QCOMPARE(r->status, 403);
    QVERIFY(!receiver.controller()->state());
}

void TestLanServer::damagedFavoritesStillDecide()
{
    // The last argument makes the favourites provider throw. The offer still has to be decided,
    // with the sender known by the alias from its own body.
    Receiver receiver(false, ReceiveConfirmPolicy::autoSaveAll, {}, {}, true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Favourites unreadable"_s));
    const auto session = receiver.accepted({2});
    QCOMPARE(receiver.controller()->state()->senderAlias, u"Sender"_s);
    QCOMPARE(session.files.size(), 1);
}

// Each row sends one upload of ten bytes in a given situation. Most spoil a single part of a good
// request, and the message tells which check refused it. The two rows with status 200 also have
// the file checked on disk.
void TestLanServer::uploadChecks_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    // setup: none (no session), waiting, other-ip (offer from 127.0.0.2), sending
    // target tokens: {S} session id, {F} file id, {T} token, {K} skipped file's id
    QTest::newRow("no session") << u"none"_s << u"/api/trelvo/v2/upload?sessionId=x&fileId=f0&token=t"_s << 409 << QByteArray("No session");
    QTest::newRow("other address") << u"other-ip"_s << u"/api/trelvo/v2/upload?sessionId={S}&fileId={F}&token={T}"_s << 403 << QByteArray("Invalid IP");
    // No token has been given out while the offer waits, so the row makes one up; the state of the
    // session is refused before the token matters.
    QTest::newRow("waiting") << u"waiting"_s << u"/api/trelvo/v2/upload?sessionId={S}&fileId=f0&token=t"_s << 409 << QByteArray("Wrong state");
    QTest::newRow("no file id") << u"sending"_s << u"/api/trelvo/v2/upload?sessionId={S}&token={T}"_s << 400 << QByteArray("Missing parameters");
    QTest::newRow("no token") << u"sending"_s << u"/api/trelvo/v2/upload?sessionId={S}&fileId={F}"_s << 400 << QByteArray("Missing parameters");
    QTest::newRow("v2 without session id") << u"sending"_s << u"/api/trelvo/v2/upload?fileId={F}&token={T}"_s << 400 << QByteArray("Missing parameters");
    QTest::newRow("v2 other session id") << u"sending"_s << u"/api/trelvo/v2/upload?sessionId=nope&fileId={F}&token={T}"_s << 403 << QByteArray("Invalid session id");
    QTest::newRow("unknown file") << u"sending"_s << u"/api/trelvo/v2/upload?sessionId={S}&fileId=zz&token={T}"_s << 403 << QByteArray("Invalid token");
    QTest::newRow("wrong token") << u"sending"_s << u"/api/trelvo/v2/upload?sessionId={S}&fileId={F}&token=bad"_s << 403 << QByteArray("Invalid token");
    // Pairs the skipped file's id with the token of the accepted one: a token is good for its own
    // file only.
    QTest::newRow("skipped file") << u"sending"_s << u"/api/trelvo/v2/upload?sessionId={S}&fileId={K}&token={T}"_s << 403 << QByteArray("Invalid token");
    // The v1 route has no session id to ask for, so address, file id and token are enough.
    QTest::newRow("v1 without session id") << u"sending"_s << u"/api/trelvo/v1/send?fileId={F}&token={T}"_s << 200 << QByteArray();
    QTest::newRow("v2 complete") << u"sending"_s << u"/api/trelvo/v2/upload?sessionId={S}&fileId={F}&token={T}"_s << 200 << QByteArray();
}

void TestLanServer::uploadChecks()
{
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    Receiver receiver(false, setup == u"waiting"_s ? ReceiveConfirmPolicy::alwaysConfirm : ReceiveConfirmPolicy::autoSaveAll);
    const QByteArray data = "0123456789";
    QString sessionId, token;
    // Declared here because the open offer needs its connection until the end of the test; it
    // connects only in the waiting case.
    RawHttpClient pending(receiver.port());
    if (setup == u"waiting"_s) {
        QVERIFY(receiver.offerPutToUser(pending, {10}));
        sessionId = receiver.published()->sessionId;
    } else if (setup != u"none"_s) {
        // two files, the second one skipped by the user
        receiver.container->set(testSettingsProvider, [&] {
            // Only a question to the user allows a file to be skipped, so the policy is switched
            // for this offer.
            auto s = receiver.settings;
            s.receiveConfirmPolicy = ReceiveConfirmPolicy::alwaysConfirm;
            return s;
        }());
        RawHttpClient offer(receiver.port());
        if (setup == u"other-ip"_s)
            offer.socket().bind(QHostAddress(u"127.0.0.2"_s));
        QVERIFY(offer.connect());
        const QByteArray body = offerBody({10, 10});
        offer.send("POST /api/trelvo/v2/prepare-upload HTTP/1.1\r\nhost: x\r\ncontent-length: "
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QVERIFY(pumpUntil([&] { return receiver.published().has_value(); }));
        // Files missing from the map are skipped: f0 is accepted under a new name, f1 is left out
        // and so gets no token in the answer.
        receiver.controller()->acceptFileRequest({{u"f0"_s, u"kept.bin"_s}});
        const auto r = offer.readResponse();
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const Json j = Json::parse(r->body.toStdString());
        sessionId = QString::fromStdString(j["sessionId"].get<std::string>());
        token = QString::fromStdString(j["files"]["f0"].get<std::string>());
        QCOMPARE(j["files"].size(), size_t(1));
    }
    // Fills in the row's placeholders. In the waiting case the token is empty, and in the case
    // without a session the id is too; their targets do not use the empty ones.
    target.replace(u"{S}"_s, sessionId).replace(u"{F}"_s, u"f0"_s).replace(u"{T}"_s, token).replace(u"{K}"_s, u"f1"_s);
    const auto r = receiver.call("POST", target.toUtf8(), data);
    QVERIFY(r);
    QCOMPARE(r->status, status);
    QCOMPARE(::message(*r), message);
    if (status == 200) {
        // The file carries the name the user chose, not the offered file0.bin.
        QCOMPARE(receiver.inboxEntries(), QStringList{u"kept.bin"_s});
        QFile saved(QDir(receiver.inbox()).filePath(u"kept.bin"_s));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), data);
        // The skipped file does not hold the session open: one accepted file uploaded is enough to
        // finish it.
        QCOMPARE(receiver.controller()->state()->status, SessionStatus::finished);
    }
    // Answers the offer that is still open before the receiver is torn down.
    if (setup == u"waiting"_s)
        receiver.controller()->declineFileRequest();
}

void TestLanServer::failedFileUploadedAgain()
{
    Receiver receiver(true, ReceiveConfirmPolicy::autoSaveAll);
    const QByteArray one = "first file", two = "second file";
    const auto session = receiver.accepted({one.size(), two.size()}, {sha256Hex(one), sha256Hex(two)});
    QCOMPARE(session.files.size(), 2);
    QCOMPARE(receiver.call("POST", Receiver::uploadTarget(session, 0), one)->status, 200);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Failed to save file1.bin"_s));
    // Has the same eleven bytes in length as the right content and differs only in the last, so
    // the size gives nothing away and only the hash can.
    const auto bad = receiver.call("POST", Receiver::uploadTarget(session, 1), "second fil3");
    QCOMPARE(bad->status, 500);
    QCOMPARE(message(*bad), QByteArray("Could not save file"));
    auto state = receiver.controller()->state();
    QCOMPARE(state->status, SessionStatus::finishedWithErrors);
    QCOMPARE(state->file(u"f1"_s)->status, FileStatus::failed);
    QVERIFY(state->file(u"f1"_s)->errorMessage);
    QCOMPARE(receiver.published()->status, SessionStatus::finishedWithErrors);

    // The token of a failed file stays good, so the sender can repeat that one file without a new
    // offer.
    QCOMPARE(receiver.call("POST", Receiver::uploadTarget(session, 1), two)->status, 200);
    state = receiver.controller()->state();
    QCOMPARE(state->status, SessionStatus::finished);
    // The exact list shows that the failed try left neither a part file nor a taken name that
    // would have put a number into the second one.
    QCOMPARE(receiver.inboxEntries(), (QStringList{u"file0.bin"_s, u"file1.bin"_s}));
    QCOMPARE(*state->file(u"f1"_s)->path, QDir(receiver.inbox()).filePath(u"file1.bin"_s));
}

void TestLanServer::droppedUploadLeavesFileFailed()
{
    Receiver receiver(false, ReceiveConfirmPolicy::autoSaveAll);
    const QByteArray data(100000, 'x');
    const auto session = receiver.accepted({data.size()}, {sha256Hex(data)});
    {
        RawHttpClient client(receiver.port());
        QVERIFY(client.connect());
        client.send("POST " + Receiver::uploadTarget(session, 0) + " HTTP/1.1\r\nhost: x\r\ncontent-length: "
                    + QByteArray::number(data.size()) + "\r\n\r\n" + data.first(3000));
        // The connection may be cut only once the server is receiving; cut earlier, there would be
        // no upload to fail.
        QVERIFY(pumpUntil([&] { return receiver.controller()->state()->file(u"f0"_s)->status == FileStatus::sending; }));
        // Registered before the cut, since the warning comes as soon as the server notices it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Failed to save file0.bin"_s));
        client.socket().abort();
    }
    // The server learns of the broken connection in the event loop, so the failure is waited for
    // and not expected at once.
    QVERIFY(pumpUntil([&] { return receiver.controller()->state()->file(u"f0"_s)->status == FileStatus::failed; }));
    QCOMPARE(receiver.controller()->state()->status, SessionStatus::finishedWithErrors);
    QCOMPARE(receiver.inboxEntries(), QStringList());
    // The repeat sends the whole file again from the first byte, and the same token is accepted.
    QCOMPARE(receiver.call("POST", Receiver::uploadTarget(session, 0), data)->status, 200);
    QCOMPARE(receiver.inboxEntries(), QStringList{u"file0.bin"_s});
}

// A name the file system cannot hold is saved shortened, with its extension; a second one of
// the same name takes a number within the limit too.
void TestLanServer::longNameIsShortenedKeepingItsExtension()
{
    Receiver receiver(false, ReceiveConfirmPolicy::autoSaveAll);
    const QByteArray data = "long name";
    // 304 characters, more than the 255 bytes that common Linux file systems allow for a name.
    const QString longName = QString(300, u'n') + u".txt"_s;
    for (int round = 0; round < 2; ++round) {
        QByteArray body = offerBody({data.size()}, {sha256Hex(data)});
        // Swaps the name in the finished body; call() counts the content length afterwards, so it
        // fits the longer text.
        body.replace(QByteArray("\"file0.bin\""), QByteArray("\"" + longName.toUtf8() + "\""));
        const auto prepared = receiver.call("POST", "/api/trelvo/v2/prepare-upload", body);
        QVERIFY(prepared);
        QCOMPARE(prepared->status, 200);
        const Json j = Json::parse(prepared->body.toStdString());
        PrepareUploadResponseDto session{QString::fromStdString(j["sessionId"].get<std::string>()),
                                         {{u"f0"_s, QString::fromStdString(j["files"]["f0"].get<std::string>())}}};
        const auto uploaded = receiver.call("POST", Receiver::uploadTarget(session, 0), data);
        QVERIFY(uploaded);
        QCOMPARE(uploaded->status, 200);
        // Ends this round's session, so the second round starts with none and meets only the saved
        // file.
        receiver.controller()->closeSession();
    }
    const QStringList saved = receiver.inboxEntries();
    // 251 + 4 characters for ".txt" make 255. In the second name the number takes its room from
    // the stem: 247 + 8 for " (1).txt" is 255 again.
    const QString first = QString(251, u'n') + u".txt"_s;
    const QString second = QString(247, u'n') + u" (1).txt"_s;
    // The numbered name sorts first, because after 247 equal letters it has a space where the
    // other has an "n".
    QCOMPARE(saved, (QStringList{second, first}));
    QFile file(QDir(receiver.inbox()).filePath(first));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), data);
}

void TestLanServer::offerOfAFileWithoutIdIsDeclined()
{
    Receiver receiver(false, ReceiveConfirmPolicy::autoSaveAll);
    QByteArray body = offerBody({4, 4});
    // Empties the id inside the second file while its key stays f1. One such file makes the whole
    // offer malformed, although the first file is in order and the policy would save it unasked.
    body.replace(R"("id":"f1")", R"("id":"")");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Malformed prepare-upload body"_s));
    const auto r = receiver.call("POST", "/api/trelvo/v2/prepare-upload", body);
    QVERIFY(r);
    QCOMPARE(r->status, 403);
    QCOMPARE(message(*r), QByteArray("Request declined"));
    QVERIFY(!receiver.controller()->state());
}

// A name of the saver's temporary form says nothing of who made the file: what the part-file
// record does not hold stays when the receiver starts, whatever process id its name carries.
void TestLanServer::unrecordedPartFileNamesStayAtStart()
{
    Receiver receiver(true, ReceiveConfirmPolicy::autoSaveAll);
    // The first receiver served to set up the environment and the settings. It is shut down so
    // that the files below are in place before the next start, which uses the same inbox and port.
    receiver.server.reset();
    receiver.container.reset();
    QProcess ended;
    ended.start(u"true"_s, {});
    QVERIFY(ended.waitForStarted());
    // Read while the process object still counts as running, since QProcess gives 0 as the id
    // afterwards. Once it has finished, the number belongs to a process that was real and has
    // ended.
    const QString gone = QString::number(ended.processId());
    QVERIFY(ended.waitForFinished());
    const QString own = QString::number(QCoreApplication::applicationPid());
    // Covers names with the id of an ended process, with this process's own id and with none, one
    // without the leading dot, and a plain file. None of them is in the record of part files, so
    // all six have to stay.
    const QStringList kept{u".movie.mkv."_s + gone + u"_1765000000000000.part"_s,
                           u".a b.tar.gz."_s + gone + u"_1.part"_s,
                           u".movie.mkv."_s + own + u"_1765000000000000.part"_s,
                           u".notes.part"_s,
                           u"movie.mkv."_s + gone + u"_1.part"_s,
                           u"movie.mkv"_s};
    QVERIFY(QDir().mkpath(receiver.inbox()));
    for (const QString &name : kept) {
        QFile file(QDir(receiver.inbox()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    receiver.container = receiverContainer(receiver.settings);
    receiver.server = startServer(*receiver.container);
    QVERIFY(receiver.server);
    // The clean-up at the start runs on its own and reports what it removed. The inbox is compared
    // only after it has finished, or a late removal would go unseen.
    const QFuture<QStringList> removed = receiver.controller()->leftoversRemoved();
    QTRY_VERIFY(removed.isFinished());
    QCOMPARE(removed.result(), QStringList());
    QStringList expectedKept = kept;
    // Put in order by name, as inboxEntries() returns them.
    expectedKept.sort();
    QCOMPARE(receiver.inboxEntries(), expectedKept);

    // The receiver still takes files.
    const QByteArray data = "after";
    const auto session = receiver.accepted({data.size()}, {sha256Hex(data)});
    QCOMPARE(receiver.call("POST", Receiver::uploadTarget(session, 0), data)->status, 200);
}

void TestLanServer::cancel_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    // Cancelling where nothing is running is answered like a success, so a sender may cancel twice
    // without an error.
    QTest::newRow("no session v1") << u"none"_s << QByteArray("/api/trelvo/v1/cancel") << QString() << QString() << 200 << QByteArray();
    QTest::newRow("no session v2") << u"none"_s << QByteArray("/api/trelvo/v2/cancel") << QString() << QString() << 200 << QByteArray();
    // While the offer waits the sender has no session id yet, so v2 does without it; once files
    // may be sent, the v2 rows below have to name it.
    QTest::newRow("waiting v2, no id needed") << u"waiting"_s << QByteArray("/api/trelvo/v2/cancel") << QString() << QString() << 200 << QByteArray();
    QTest::newRow("sending v1, no id needed") << u"sending"_s << QByteArray("/api/trelvo/v1/cancel") << QString() << QString() << 200 << QByteArray();
    QTest::newRow("sending v2 without id") << u"sending"_s << QByteArray("/api/trelvo/v2/cancel") << QString() << QString() << 403 << QByteArray("Invalid session id");
    QTest::newRow("sending v2 other id") << u"sending"_s << QByteArray("/api/trelvo/v2/cancel") << u"?sessionId=other"_s << QString() << 403 << QByteArray("Invalid session id");
    QTest::newRow("sending v2 with id") << u"sending"_s << QByteArray("/api/trelvo/v2/cancel") << u"?sessionId={S}"_s << QString() << 200 << QByteArray();
    // The right session id does not help from another address: only the sender of the offer may
    // cancel it.
    QTest::newRow("sending v2 other address") << u"sending"_s << QByteArray("/api/trelvo/v2/cancel") << u"?sessionId={S}"_s << u"127.0.0.2"_s << 403 << QByteArray("Invalid IP");
}

void TestLanServer::cancel()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, path);
    QFETCH(QString, query);
    QFETCH(QString, from);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    Receiver receiver(true, setup == u"waiting"_s ? ReceiveConfirmPolicy::alwaysConfirm : ReceiveConfirmPolicy::autoSaveAll);
    RawHttpClient pending(receiver.port(), true);
    QString sessionId;
    if (setup == u"waiting"_s) {
        QVERIFY(receiver.offerPutToUser(pending, {10}));
        sessionId = receiver.published()->sessionId;
    } else if (setup == u"sending"_s) {
        // An accepted offer with nothing uploaded yet stays in the sending state.
        sessionId = receiver.accepted({10}).sessionId;
    }
    query.replace(u"{S}"_s, sessionId);
    const auto r = receiver.call("POST", path + query.toUtf8(), {}, from);
    QVERIFY(r);
    QCOMPARE(r->status, status);
    QCOMPARE(::message(*r), message);
    if (setup != u"none"_s) {
        // A refused cancel must leave the session just as it was, so the expected status then
        // depends on the setup.
        const auto expected = status == 200 ? SessionStatus::canceledBySender
                                            : (setup == u"waiting"_s ? SessionStatus::waiting : SessionStatus::sending);
        QCOMPARE(receiver.controller()->state()->status, expected);
        if (status == 200) {
            // The published session follows the controller at the end of the turn.
            QVERIFY(pumpUntil([&] { return receiver.published()->status == SessionStatus::canceledBySender; }));
            // A cancelled session is also given an end time.
            QVERIFY(receiver.published()->endTime);
        }
    }
    // The cancel leaves the sender's offer unanswered. Only when the user's side closes the
    // question is it answered, with the same 403 as any declined offer.
    if (setup == u"waiting"_s) {
        receiver.controller()->declineFileRequest();
        QCOMPARE(pending.readResponse()->status, 403);
    }
}

// Runs on a QCoreApplication, which gives the sockets and pumpUntil() their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestLanServer)
#include "tst_lanserver.moc"
