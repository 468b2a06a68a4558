#pragma once

#include "core/group/groupmemberservice.h"
#include "db/appdatabase.h"
#include "db/roomstorefixture.h"
#include "db/sqlitedatabase.h"
#include "support/awaitresult.h"
#include "support/fakeowner.h"
#include "support/memberidentity.h"
#include "support/tempenv.h"

#include <QDir>
#include <QUuid>
#include <QtTest>

namespace varnesk::test {

inline QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

inline Json eventJson(const QString &roomId, const QString &ownerPeerId, qint64 seq, const char *type, Json payload)
{
    return Json{{"eventId", utf8(newUuid())}, {"roomId", utf8(roomId)}, {"ownerPeerId", utf8(ownerPeerId)},
                {"ownerEpoch", 1},           {"roomSeq", seq},          {"type", type},
                {"payload", std::move(payload)}};
}

inline Json messageJson(const QString &roomId, const QString &messageId, const QString &sender, const QString &text,
                        Json attachments = Json::array())
{
    return Json{{"roomId", utf8(roomId)},
                {"messageId", utf8(messageId)},
                {"senderPeerId", utf8(sender)},
                {"clientCreatedAt", 1},
                {"kind", attachments.empty() ? "text" : "files"},
                {"text", utf8(text)},
                {"attachments", std::move(attachments)}};
}

inline Json memberJson(const QString &peerId, const char *role = "member", const char *status = "online")
{
    return Json{{"peerId", utf8(peerId)}, {"alias", "A"}, {"role", role}, {"joinedAt", 1}, {"status", status}};
}

// A member device with a real room store in a temporary home, its REST client and its member
// service, timers shortened: a delay of n seconds takes n milliseconds.
struct MemberFixture
{
    explicit MemberFixture(std::function<void(GroupMemberServiceConfig &)> adjust = {})
    {
        selectSqliteBinding();
        db = std::make_unique<AppDatabase>(env.path());
        http = std::make_shared<GroupHttpClient>(testIdentity(0));
        GroupMemberServiceConfig config;
        config.database = db.get();
        config.httpClient = http;
        config.localAlias = QStringLiteral("Member");
        config.localPeerId = localPeerId();
        config.identity = testIdentity(0);
        config.documentsFolder = env.filePath(QStringLiteral("Documents"));
        config.delay = [](int seconds) { return std::chrono::milliseconds(seconds); };
        config.connectTimeout = std::chrono::milliseconds(5000);
        config.clock = [this] { return clock; };
        config.ownerUnreachableHook = [this]() -> QCoro::Task<void> {
            ++hookCalls;
            co_return;
        };
        if (adjust)
            adjust(config);
        service = GroupMemberService::create(std::move(config));
        // Opens the store, so its file can be read from the start.
        awaitResult(db->getAllRooms());
    }

    ~MemberFixture()
    {
        service->dispose();
        service.reset();
        http->close();
        awaitResult(db->close());
    }

    static QString localPeerId() { return testTlsPair(0).fingerprint; }

    // A joined room of owner, stored with the owner's endpoint.
    void storeMemberRoom(const QString &roomId, const QString &ownerPeerId, quint16 port, bool https)
    {
        RoomsCompanion room = RoomsCompanion::insert(roomId, ownerPeerId, 1, LocalRole::Member);
        room.name = QStringLiteral("Room");
        room.ownerIp = std::optional<QString>(QStringLiteral("127.0.0.1"));
        room.ownerPort = std::optional<qint64>(port);
        room.ownerHttps = std::optional<bool>(https);
        room.ownerAlias = std::optional<QString>(QStringLiteral("Owner"));
        awaitResult(db->upsertRoom(room));
    }

    // The roster and catch-up an owner that lists this device answers.
    static void serveRoom(FakeOwner &owner)
    {
        owner.answerJson("GET", ownerroute::members, 200,
                         Json::array({memberJson(owner.fingerprint(), "owner"), memberJson(localPeerId())}));
        owner.answer("GET", ownerroute::events, 200, "[]");
    }

    // A joined room of owner, which serves it, restored until the owner has the connect's two
    // subscribe frames (one after the connect, one from the room's connect request).
    void restoreServedRoom(FakeOwner &owner, const QString &roomId)
    {
        serveRoom(owner);
        storeMemberRoom(roomId, owner.fingerprint(), owner.port(), true);
        awaitResult(service->restoreConnections());
        QTRY_COMPARE(owner.subscribeFrames().size(), 2);
    }

    // The named columns of each row as the file holds them ("a|b|c", NULL as "null"), read over
    // a connection of its own.
    QStringList rows(const char *sql, std::initializer_list<const char *> columns,
                     std::initializer_list<SqlValue> args = {}) const
    {
        auto connection = openFile(QDir(env.path()).filePath(AppDatabase::fileName));
        QStringList out;
        connection->query(sql, args, [&](const SqlRow &row) {
            QStringList fields;
            for (const char *column : columns)
                fields << (row.isNull(column) ? QStringLiteral("null") : row.text(column));
            out << fields.join(QLatin1Char('|'));
        });
        return out;
    }

    // Lets the member's store grow by at most pages more pages on its own connection, which
    // then fails writes as a full disk does ("database or disk is full"); a negative count gives
    // the room back.
    void limitStore(int pages)
    {
        auto limit = [](std::shared_ptr<SqliteDatabase> store, int pages) -> QCoro::Task<void> {
            auto job = store->run([pages](SqliteConnection &c) {
                const qint64 used = c.queryInteger("PRAGMA page_count").value_or(0);
                c.executeScript("PRAGMA max_page_count = " + std::to_string(pages < 0 ? 0xfffffffeLL : used + pages));
            });
            co_await job;
            co_await store->close();
        };
        auto store = awaitResult(sqliteDatabaseFactory()->openDatabase(db->openedPath(), SqliteOpenOptions{}));
        awaitResult(limit(std::move(store), pages));
    }

    QStringList messages(const QString &roomId) const
    {
        return rows("SELECT message_id, room_seq, send_state FROM room_messages WHERE room_id = ? ORDER BY message_id",
                    {"message_id", "room_seq", "send_state"}, {roomId});
    }

    TempEnv env;
    std::unique_ptr<AppDatabase> db;
    std::shared_ptr<GroupHttpClient> http;
    std::shared_ptr<GroupMemberService> service;
    std::chrono::milliseconds clock{0};
    int hookCalls = 0;
};

// An owner's answer to a join of this device into roomId, named "Team".
inline Json joinAnswer(const QString &roomId, const QString &ownerId, qint64 latestSeq)
{
    return Json{{"room", Json{{"roomId", utf8(roomId)}, {"name", "Team"}, {"ownerPeerId", utf8(ownerId)},
                              {"ownerEpoch", 1}, {"createdAt", 3}, {"latestSeq", latestSeq}}},
                {"members", Json::array({memberJson(ownerId, "owner"), memberJson(MemberFixture::localPeerId())})},
                {"latestSeq", latestSeq},
                {"membershipCredential", utf8(newUuid())}};
}

} // namespace varnesk::test
