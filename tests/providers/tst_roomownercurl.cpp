// The owner's room API seen from outside: curl with client certificates made by openssl, a
// WebSocket client and sqlite3 against the owner service on its LAN server over HTTPS.

#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "providers/databaseproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/lanfixture.h"
#include "support/curl.h"
#include "support/sqlitecli.h"
#include "support/testtls.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <QWebSocket>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

// Upper bound for the waits on socket states, pushed frames, join requests, the member's online
// row and the store's closing.
constexpr int eventLimitMs = 60'000;

// The bare form goes unescaped into URL paths, query strings and JSON alike.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// With exceptions off, a body that is not JSON gives a discarded value. Indexing that by key would
// still throw, so the tests check the status before they read fields.
Json parsed(const CurlAnswer &answer)
{
    return Json::parse(answer.body.toStdString(), nullptr, false);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A peer identity made the way another program would make one.
struct OutsideIdentity
{
    QString certificate;
    QString key;
    QString fingerprint;
};

// Writes a self-signed certificate and its key into the folder and leaves both there, since curl
// is given file paths and EventSocket reads them again. The key has no passphrase, so nothing
// prompts. Gives nullopt when openssl fails or its certificate cannot be opened.
std::optional<OutsideIdentity> makeIdentity(const QString &folder, const QString &name)
{
    OutsideIdentity identity{QDir(folder).filePath(name + u".crt"_s), QDir(folder).filePath(name + u".key"_s), {}};
    QProcess openssl;
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s,
                                 u"-subj"_s, u"/CN="_s + name, u"-keyout"_s, identity.key, u"-out"_s,
                                 identity.certificate});
    // waitForFinished() is also false when openssl could not be started, so that case ends here
    // too.
    if (!openssl.waitForFinished(120'000) || openssl.exitCode() != 0)
        return std::nullopt;
    QFile file(identity.certificate);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QSslCertificate certificate(file.readAll(), QSsl::Pem);
    // Upper-case hex of the SHA-256 over the DER form, 64 characters. It serves as the peer id in
    // bodies, queries and SQL, where the comparisons are case-sensitive.
    identity.fingerprint = QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex().toUpper());
    return identity;
}

// The member's event socket, presenting the openssl-made identity.
class EventSocket
{
public:
    // Only begins the connection. The caller has to wait for ConnectedState before sending
    // anything.
    EventSocket(quint16 port, const OutsideIdentity &identity)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The server's certificate is not checked on this socket; the capabilities step compares
        // its fingerprint through curl instead.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        QFile certificate(identity.certificate);
        QFile key(identity.key);
        // If either file cannot be opened, the socket connects without a client certificate, and
        // so without a peer identity.
        if (certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            config.setLocalCertificate(QSslCertificate(certificate.readAll(), QSsl::Pem));
            config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
        }
        socket.setSslConfiguration(config);
        // Connected before open(), so no early frame is lost. Text that is not JSON is kept as a
        // discarded value and still counts as a frame.
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString &text) { frames << Json::parse(text.toStdString(), nullptr, false); });
        socket.open(QUrl(u"wss://127.0.0.1:"_s + QString::number(port) + u"/api/kelmarin/v1/events"_s));
    }
    bool waitState(QAbstractSocket::SocketState state)
    {
        return pumpUntil([&] { return socket.state() == state; }, eventLimitMs);
    }
    // Counts from the socket's start, not from the last wait: after waitFrames(1), the next frame
    // is awaited with waitFrames(2).
    bool waitFrames(qsizetype count)
    {
        return pumpUntil([&] { return frames.size() >= count; }, eventLimitMs);
    }

    QWebSocket socket;
    QList<Json> frames;
};

} // namespace

// Runs the owner's service inside the test process and talks to it as two outside peers: a member
// who gets approved and a stranger who never does. Container, server, home and identities are made
// anew for each test function.
class TestRoomOwnerCurl : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> m_env;
    // Lives inside the home held by m_env, so it has to go first. Declaring it after m_env keeps
    // that order even when cleanup() does not get to the end.
    std::unique_ptr<ProviderContainer> m_container;
    // Address and API prefix without a trailing slash; the paths given to call() start with one.
    // Valid once init() has started the server and knows its port.
    QString m_base;
    quint16 m_port = 0;
    OutsideIdentity m_member;
    OutsideIdentity m_stranger;

    QStringList as(const OutsideIdentity &identity, const QStringList &more = {}) const
    {
        return QStringList{u"--cert"_s, identity.certificate, u"--key"_s, identity.key} + more;
    }
    // --data-binary sends the JSON unchanged, and the explicit header replaces curl's form content
    // type. A leading @ would make curl read a file, but a JSON object starts with a brace.
    static QStringList postJson(const Json &body)
    {
        return {u"-X"_s, u"POST"_s, u"-H"_s, u"content-type: application/json"_s, u"--data-binary"_s,
                QString::fromUtf8(serializeJson(body))};
    }
    // Runs one request to its end, so it suits calls the server answers by itself. A join waits
    // for a decision made in this same test and must go through startJoin().
    CurlAnswer call(const QString &path, const QStringList &options, const OutsideIdentity &identity)
    {
        return CurlRequest(m_base + path, as(identity, options), 60).finish();
    }
    QString storeFile() const
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(AppDatabase::fileName);
    }
    std::shared_ptr<RoomJoinApprovalController> approvals()
    {
        return m_container->notifier(roomJoinApprovalProvider);
    }
    // Starts a join whose answer waits for this device's user.
    std::unique_ptr<CurlRequest> startJoin(const QString &roomId, const OutsideIdentity &identity, const QString &alias)
    {
        // The body's peer id is the fingerprint of the certificate presented, so the claim and the
        // TLS identity agree.
        const Json body{{"roomId", utf8(roomId)}, {"peerId", utf8(identity.fingerprint)}, {"alias", utf8(alias)}};
        // Handed back while still running, so the test can approve or decline before calling
        // finish(). Its limit is twice that of call(), as the decision falls within it.
        return std::make_unique<CurlRequest>(m_base + u"/rooms/"_s + roomId + u"/join"_s, as(identity, postJson(body)),
                                             120);
    }
    // Returns whatever request is pending and does not tell one from another, so an earlier join
    // has to be settled before the next is awaited. Gives nullopt when none appears in time.
    std::optional<RoomJoinRequestState> awaitApprovalRequest()
    {
        if (!pumpUntil([this] { return m_container->read(roomJoinApprovalProvider).has_value(); }, eventLimitMs))
            return std::nullopt;
        return m_container->read(roomJoinApprovalProvider);
    }

private Q_SLOTS:
    void initTestCase()
    {
        selectSqliteBinding();
        // A skip here skips every test function, so a machine without these tools reports no
        // failure.
        if (QStandardPaths::findExecutable(u"curl"_s).isEmpty() || QStandardPaths::findExecutable(u"openssl"_s).isEmpty()
            || QStandardPaths::findExecutable(u"sqlite3"_s).isEmpty())
            QSKIP("curl, openssl or sqlite3 is missing");
    }

    // The order matters: the identities and settings need the temporary home, and the base URL
    // needs the port the started server reports.
    void init()
    {
        m_env = std::make_unique<TempEnv>();
        const auto member = makeIdentity(m_env->path(), u"member"_s);
        const auto stranger = makeIdentity(m_env->path(), u"stranger"_s);
        QVERIFY(member && stranger);
        m_member = *member;
        m_stranger = *stranger;
        m_container = receiverContainer(receiverSettings(*m_env, true));
        const auto server = startServer(*m_container);
        QVERIFY(server);
        m_port = quint16(server->port);
        m_base = u"https://127.0.0.1:"_s + QString::number(m_port) + u"/api/kelmarin/v1"_s;
    }

    void cleanup()
    {
        // The store closes on its own thread; its home goes once it has.
        if (m_container) {
            // Held weakly on purpose: a shared pointer kept here would itself keep the store alive
            // and the wait below could never succeed.
            const std::weak_ptr<AppDatabase> store = m_container->read(appDatabaseProvider);
            m_container.reset();
            // Handles events while it waits. On a timeout cleanup() returns here and the home is
            // not removed by the reset below.
            QTRY_VERIFY_WITH_TIMEOUT(store.expired(), eventLimitMs);
        }
        m_env.reset();
    }

    // Join with the user's approval, texts, three files, roster, catch-up and leave, as a member
    // program outside would go through them.
    void memberRoadFromOutside()
    {
        const CurlAnswer capabilities = call(u"/capabilities"_s, {}, m_member);
        QCOMPARE(capabilities.status, 200);
        // Compares parsed values, so key order does not matter, but an additional field would
        // fail.
        QCOMPARE(parsed(capabilities), Json::parse(R"({"groupProtocolVersion":1,"supportsRooms":true})"));
        // value(0) gives a null certificate when curl reported none, so the comparison fails
        // instead of reading past the list.
        QCOMPARE(capabilities.certificates.value(0).digest(QCryptographicHash::Sha256).toHex().toUpper(),
                 testTlsPair(0).fingerprint.toLatin1());
        const CurlAnswer room = call(u"/default-room"_s, {u"-X"_s, u"POST"_s}, m_member);
        QCOMPARE(room.status, 200);
        const QString roomId = jsonText(parsed(room)["roomId"]);
        QCOMPARE(jsonText(parsed(room)["name"]), u"共享群"_s);
        const Json listed = parsed(call(u"/rooms"_s, {}, m_member));
        QCOMPARE(listed.size(), 1u);

        // The join stays open while the user decides; the request names the caller's certificate.
        auto join = startJoin(roomId, m_member, u"Laptop"_s);
        const auto pending = awaitApprovalRequest();
        QVERIFY(pending);
        // Still running means the server has given no answer ahead of the approval.
        QVERIFY(join->isRunning());
        QCOMPARE(pending->peerId, m_member.fingerprint);
        QCOMPARE(pending->alias, u"Laptop"_s);
        QCOMPARE(pending->remoteAddress, u"127.0.0.1"_s);
        approvals()->approve(pending->requestId);
        const CurlAnswer joined = join->finish();
        QCOMPARE(joined.status, 200);
        // The approved join itself takes sequence number 1. The two members are the owner and the
        // newcomer.
        QCOMPARE(parsed(joined)["latestSeq"].get<qint64>(), 1);
        QCOMPARE(parsed(joined)["members"].size(), 2u);

        // A stranger's join declined; a post naming the member under another certificate refused.
        auto refused = startJoin(roomId, m_stranger, u"Stranger"_s);
        const auto second = awaitApprovalRequest();
        QVERIFY(second);
        approvals()->decline(second->requestId);
        const CurlAnswer declined = refused->finish();
        QCOMPARE(declined.status, 403);
        QCOMPARE(jsonText(parsed(declined)["message"]), u"The room owner declined the join request"_s);

        EventSocket events(m_port, m_member);
        QVERIFY(events.waitState(QAbstractSocket::ConnectedState));
        events.socket.sendTextMessage(QString::fromUtf8(serializeJson(
            Json{{"peerId", utf8(m_member.fingerprint)}, {"alias", "Laptop"}, {"subscribe", Json::array({utf8(roomId)})}})));
        // The server handles the subscription in its own time. Posting before the member shows as
        // online could let the message go out with nobody subscribed, and its frame would never
        // come.
        QVERIFY(pumpUntil(
            [&] {
                return sqliteRows(storeFile(), u"SELECT member_status FROM room_members WHERE peer_id = '"_s
                                                   + m_member.fingerprint + u"'"_s)
                    == QStringList{u"online"_s};
            },
            eventLimitMs));

        const QString messageId = newId();
        const Json message{{"roomId", utf8(roomId)},       {"messageId", utf8(messageId)},
                           {"senderPeerId", utf8(m_member.fingerprint)}, {"clientCreatedAt", 1700000000000},
                           {"kind", "text"},                {"text", "hello from curl"},
                           {"attachments", Json::array()}};
        const QString messages = u"/rooms/"_s + roomId + u"/messages"_s;
        const CurlAnswer posted = call(messages, postJson(message), m_member);
        QCOMPARE(posted.status, 200);
        // Number 2 directly after the join's 1: the declined join used none.
        QCOMPARE(parsed(posted)["roomSeq"].get<qint64>(), 2);
        // Sending the same messageId again is answered 204 with no new event, so a client may
        // retry a post whose answer it lost.
        QCOMPARE(call(messages, postJson(message), m_member).status, 204);
        Json forged = message;
        // A fresh id, so the refusal cannot come from the duplicate check. Only the certificate
        // disagrees with senderPeerId.
        forged["messageId"] = utf8(newId());
        QCOMPARE(call(messages, postJson(forged), m_stranger).status, 403);
        QVERIFY(events.waitFrames(1));
        QCOMPARE(jsonText(events.frames[0]["type"]), u"messageCreated"_s);
        QCOMPARE(events.frames[0]["roomSeq"].get<qint64>(), 2);

        // Three files; the last upload commits the message.
        const QString fileMessage = newId();
        // Sizes 11, 300000 and 6 bytes. ids, paths, contents and attachments share the index i.
        QList<QByteArray> contents{QByteArray("first file\n"), QByteArray(300'000, 'x'), QByteArray("third\n")};
        QStringList ids, paths;
        Json attachments = Json::array();
        for (int i = 0; i < contents.size(); ++i) {
            ids << newId();
            paths << m_env->filePath(u"upload%1.bin"_s.arg(i));
            QFile file(paths.last());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents[i]) == contents[i].size());
            // Size and hash are declared before any upload and match the bytes just written.
            attachments.push_back(
                Json{{"attachmentId", utf8(ids.last())}, {"fileName", utf8(u"file%1.bin"_s.arg(i))},
                     {"mime", "application/octet-stream"}, {"size", contents[i].size()},
                     {"sha256", QCryptographicHash::hash(contents[i], QCryptographicHash::Sha256).toHex().toStdString()},
                     {"durationMs", nullptr}});
        }
        const Json manifest{{"roomId", utf8(roomId)},         {"messageId", utf8(fileMessage)},
                            {"senderPeerId", utf8(m_member.fingerprint)}, {"clientCreatedAt", 1700000000001},
                            {"text", "files"},                {"attachments", attachments}};
        const QString attachmentsPath = u"/rooms/"_s + roomId + u"/attachments"_s;
        const CurlAnswer prepared = call(attachmentsPath + u"/prepare"_s, postJson(manifest), m_member);
        QCOMPARE(prepared.status, 200);
        // An object keyed by attachment id, one token per file.
        const Json tokens = parsed(prepared)["uploadTokens"];
        const auto upload = [&](int i, const QString &token) {
            return call(attachmentsPath + u"/upload?attachmentId="_s + ids[i] + u"&token="_s + token,
                        {u"-X"_s, u"POST"_s, u"--data-binary"_s, u"@"_s + paths[i]}, m_member);
        };
        // The wrong token does not spoil the upload: the right one is accepted for the same file
        // straight after.
        QCOMPARE(upload(0, u"wrong"_s).status, 403);
        // 204 means the file was taken but the message is still incomplete; the upload that
        // completes it answers 200 with the event.
        QCOMPARE(upload(0, jsonText(tokens[utf8(ids[0])])).status, 204);
        QCOMPARE(upload(1, jsonText(tokens[utf8(ids[1])])).status, 204);
        // Before its upload the third file is not there to fetch.
        const QString third = attachmentsPath + u"/"_s + ids[2] + u"?peerId="_s + m_member.fingerprint;
        QVERIFY(call(third, {}, m_member).status >= 400);
        const CurlAnswer last = upload(2, jsonText(tokens[utf8(ids[2])]));
        QCOMPARE(last.status, 200);
        // Number 3 follows the text's 2, so preparing and the earlier uploads took none.
        QCOMPARE(parsed(last)["roomSeq"].get<qint64>(), 3);
        QVERIFY(events.waitFrames(2));
        // One frame covers the whole message and lists all three files; frames[0] is still the
        // text message.
        QCOMPARE(events.frames[1]["payload"]["attachments"].size(), 3u);
        for (int i = 0; i < contents.size(); ++i) {
            const CurlAnswer fetched =
                call(attachmentsPath + u"/"_s + ids[i] + u"?peerId="_s + m_member.fingerprint, {}, m_member);
            QCOMPARE(fetched.status, 200);
            QVERIFY(fetched.body == contents[i]);
        }
        // Here the stranger gives its own fingerprint honestly and is refused for not being a
        // member.
        QCOMPARE(call(attachmentsPath + u"/"_s + ids[0] + u"?peerId="_s + m_stranger.fingerprint, {}, m_stranger).status,
                 403);

        const CurlAnswer roster =
            call(u"/rooms/"_s + roomId + u"/members?peerId="_s + m_member.fingerprint, {}, m_member);
        QCOMPARE(roster.status, 200);
        QCOMPARE(parsed(roster).size(), 2u);
        // since is exclusive: with events 2 and 3 stored, since=2 gives only the file message at
        // 3.
        const CurlAnswer caught = call(u"/rooms/"_s + roomId + u"/events?since=2"_s, {}, m_member);
        QCOMPARE(caught.status, 200);
        QCOMPARE(parsed(caught).size(), 1u);
        QCOMPARE(jsonText(parsed(caught)[0]["payload"]["messageId"]), fileMessage);
        QCOMPARE(call(u"/rooms/"_s + roomId + u"/events?since=0"_s, {}, m_stranger).status, 403);

        // What the owner's store holds, read by another program.
        QCOMPARE(sqliteRows(storeFile(), u"SELECT room_seq, send_state, kind FROM room_messages WHERE room_id = '"_s
                                             + roomId + u"' ORDER BY room_seq"_s),
                 (QStringList{u"2|committed|text"_s, u"3|committed|mixed"_s}));
        QCOMPARE(sqliteRows(storeFile(), u"SELECT count(*) FROM room_attachments WHERE transfer_state = 'ready' AND "
                                         u"owner_cache_path IS NOT NULL AND message_id = '"_s
                                             + fileMessage + u"'"_s),
                 QStringList{u"3"_s});

        // Leaving ends the member's socket and its membership.
        const CurlAnswer left =
            call(u"/rooms/"_s + roomId + u"/leave"_s, postJson(Json{{"peerId", utf8(m_member.fingerprint)}}), m_member);
        QCOMPARE(left.status, 200);
        QCOMPARE(parsed(left), Json::object());
        // The test never closes this socket, so reaching this state shows the server ended it.
        QVERIFY(events.waitState(QAbstractSocket::UnconnectedState));
        // The member's row stays with a changed status instead of being deleted.
        QCOMPARE(sqliteRows(storeFile(), u"SELECT member_status FROM room_members WHERE peer_id = '"_s
                                             + m_member.fingerprint + u"'"_s),
                 QStringList{u"removed"_s});
        // The same certificate that read the roster before is now refused.
        QCOMPARE(call(u"/rooms/"_s + roomId + u"/members?peerId="_s + m_member.fingerprint, {}, m_member).status, 403);
        // Leaving takes a number too: join 1, text 2, files 3, leave 4.
        QCOMPARE(sqliteRows(storeFile(), u"SELECT latest_seq FROM rooms WHERE room_id = '"_s + roomId + u"'"_s),
                 QStringList{u"4"_s});
    }
};

// Sets up a QCoreApplication, which the sockets and processes need for their events, without
// needing a display.
QTEST_GUILESS_MAIN(TestRoomOwnerCurl)
#include "tst_roomownercurl.moc"
