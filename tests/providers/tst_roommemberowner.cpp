// The member service against the real owner: the owner's providers and LAN server over HTTPS,
// on loopback and across two network namespaces of a private LAN, each store read by sqlite3.

#include "core/memberfixture.h"
#include "providers/databaseproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/lanfixture.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"
#include "support/filetree.h"
#include "support/netns.h"
#include "support/sqlitecli.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

// Bounds for waits that end at an event, never margins.
constexpr int eventLimitMs = 60'000;

// Starts a task now; its end is awaited later.
template<typename T>
QCoro::Task<void> keep(QCoro::Task<T> task, std::optional<T> *result)
{
    result->emplace(co_await std::move(task));
}

} // namespace

class TestRoomMemberOwner : public QObject
{
    Q_OBJECT

    // The owner's side: its home, its settings and its providers, reachable at m_ownerAddress.
    std::unique_ptr<TempEnv> m_ownerEnv;
    SettingsState m_ownerSettings;
    std::unique_ptr<ProviderContainer> m_owner;
    QString m_ownerAddress;
    bool m_anyAddress = false;

    // How the owner restarts; on loopback the member's reconnect timer finds it again.
    std::function<void(MemberFixture &, const Device &)> m_restart;

    QString ownerId() const { return testTlsPair(1).fingerprint; }
    void restartOwner(MemberFixture &member, const Device &owner)
    {
        if (m_restart) {
            m_restart(member, owner);
            return;
        }
        stopOwner();
        startOwner();
    }
    QString memberId() const { return MemberFixture::localPeerId(); }

    void startOwner()
    {
        std::vector<ProviderOverride> extra{securityProvider.overrideWithValue(testIdentity(1))};
        if (m_anyAddress)
            extra.push_back(serverBindAddressProvider.overrideWithValue(QHostAddress(QHostAddress::AnyIPv4)));
        m_owner = receiverContainer(m_ownerSettings, {}, false, std::move(extra));
        const auto server = startServer(*m_owner);
        QVERIFY(server);
        // A restarted owner is found where it was.
        QCOMPARE(server->port, m_ownerSettings.port);
    }
    void stopOwner()
    {
        const std::weak_ptr<AppDatabase> store = m_owner->read(appDatabaseProvider);
        m_owner.reset();
        QTRY_VERIFY_WITH_TIMEOUT(store.expired(), eventLimitMs);
    }
    std::shared_ptr<GroupRoomService> rooms() { return m_owner->read(groupRoomServiceProvider); }
    QString ownerStore() const
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(AppDatabase::fileName);
    }
    static QString memberStore(const MemberFixture &member)
    {
        return QDir(member.env.path()).filePath(AppDatabase::fileName);
    }
    static QString messageRow(const QString &store, const QString &messageId)
    {
        return sqliteRows(store, u"SELECT room_seq, send_state FROM room_messages WHERE message_id = '"_s + messageId
                                     + u"'"_s)
            .value(0);
    }
    static QString messageWithBody(const QString &store, const QString &body)
    {
        return sqliteRows(store, u"SELECT message_id FROM room_messages WHERE body = '"_s + body + u"'"_s).value(0);
    }
    // The owner's own text, as its member service commits it.
    QString ownerSays(const QString &roomId, const QString &text)
    {
        RoomMessageDto message{roomId, newUuid(), ownerId(), 1700000000000, RoomMessageKind::text, text, {}};
        awaitResult(rooms()->commitLocalMessage(message));
        return message.messageId;
    }

    // Join with the owner's approval, texts both ways with one number in both stores, a file each
    // way, and the member back on the events channel after the owner restarts.
    void memberAndOwner(MemberFixture &member)
    {
        // Found behind the typed address, then joined once the owner's user approves.
        const QString typed = u"https://"_s + m_ownerAddress + u":"_s + QString::number(m_ownerSettings.port);
        const Device owner = awaitResult(member.service->resolveOwnerEndpoint(typed, {}));
        QCOMPARE(owner.fingerprint, ownerId());
        std::optional<QString> joined;
        auto joining = keep(member.service->joinRoom(owner), &joined);
        QVERIFY(pumpUntil([&] { return m_owner->read(roomJoinApprovalProvider).has_value(); }, eventLimitMs));
        const RoomJoinRequestState request = *m_owner->read(roomJoinApprovalProvider);
        QCOMPARE(request.peerId, memberId());
        QVERIFY(!joined);
        m_owner->notifier(roomJoinApprovalProvider)->approve(request.requestId);
        awaitResult(std::move(joining));
        QVERIFY(joined);
        const QString roomId = *joined;
        QVERIFY(pumpUntil([&] { return rooms()->isLiveSubscriber(memberId(), roomId); }, eventLimitMs));

        // A text from the member takes the owner's number in both stores.
        awaitResult(member.service->sendText(roomId, u"from the member"_s, owner));
        const QString sent = messageWithBody(memberStore(member), u"from the member"_s);
        QVERIFY(!sent.isEmpty());
        QCOMPARE(messageRow(memberStore(member), sent), u"2|committed"_s);
        QCOMPARE(messageRow(ownerStore(), sent), u"2|committed"_s);

        // One from the owner arrives over the events channel.
        const QString said = ownerSays(roomId, u"from the owner"_s);
        QVERIFY(pumpUntil([&] { return messageRow(memberStore(member), said) == u"3|committed"_s; }, eventLimitMs));
        QCOMPARE(messageRow(ownerStore(), said), u"3|committed"_s);

        // The member's file reaches the owner's cache whole.
        const QByteArray memberBytes = QByteArray(200'000, 'm') + "end";
        const QString memberFile = member.env.filePath(u"from-member.bin"_s);
        QVERIFY(writeFile(memberFile, memberBytes));
        awaitResult(member.service->sendFiles({memberFile}, roomId, owner));
        const QStringList cached = sqliteRows(ownerStore(), u"SELECT owner_cache_path, sha256, transfer_state FROM "
                                                            u"room_attachments WHERE file_name = 'from-member.bin'"_s);
        QCOMPARE(cached.size(), 1);
        const QStringList cachedFields = cached.first().split(u'|');
        QCOMPARE(cachedFields.value(1), sha256Of(memberBytes));
        QCOMPARE(cachedFields.value(2), u"ready"_s);
        QCOMPARE(contentOf(cachedFields.value(0)), memberBytes);
        const QString fileMessage = sqliteRows(ownerStore(), u"SELECT message_id FROM room_messages WHERE kind = 'files'"_s).value(0);
        QCOMPARE(messageRow(memberStore(member), fileMessage), u"4|committed"_s);
        QCOMPARE(messageRow(ownerStore(), fileMessage), u"4|committed"_s);

        // The owner's file is fetched by the member into the room's folder and checked.
        const QByteArray ownerBytes = QByteArray(150'000, 'o') + "end";
        const QString ownerFile = m_ownerEnv->filePath(u"from-owner.txt"_s);
        QVERIFY(writeFile(ownerFile, ownerBytes));
        const QString attachmentId = newUuid();
        RoomMessageDto files{roomId, newUuid(), ownerId(), 1700000000001, RoomMessageKind::files, QString(),
                             {RoomAttachmentDto{attachmentId, u"from-owner.txt"_s, u"text/plain"_s, ownerBytes.size(),
                                                sha256Of(ownerBytes), std::nullopt}}};
        awaitResult(rooms()->commitLocalFiles({{attachmentId, ownerFile}}, files, {}));
        const QString query = u"SELECT local_path, transfer_state FROM room_attachments WHERE attachment_id = '"_s
            + attachmentId + u"'"_s;
        QVERIFY(pumpUntil([&] { return sqliteRows(memberStore(member), query).value(0).endsWith(u"|ready"_s); },
                          eventLimitMs));
        const QString downloaded = sqliteRows(memberStore(member), query).value(0).section(u'|', 0, 0);
        QCOMPARE(QFileInfo(downloaded).absolutePath(), QDir(member.service->downloadFolder(roomId)).absolutePath());
        QVERIFY(downloaded.startsWith(member.env.filePath(u"Documents/Varnesk/"_s) + roomId));
        QCOMPARE(contentOf(downloaded), ownerBytes);
        QCOMPARE(messageRow(memberStore(member), files.messageId), u"5|committed"_s);

        // After the owner restarts, the member reconnects and hears the next message.
        restartOwner(member, owner);
        QVERIFY(pumpUntil([&] { return rooms()->isLiveSubscriber(memberId(), roomId); }, eventLimitMs));
        const QString again = ownerSays(roomId, u"after the restart"_s);
        QVERIFY(pumpUntil([&] { return messageRow(memberStore(member), again) == u"6|committed"_s; }, eventLimitMs));
        QVERIFY(pumpUntil(
            [&] {
                return sqliteRows(memberStore(member), u"SELECT latest_seq FROM rooms WHERE room_id = '"_s + roomId
                                                           + u"'"_s)
                    == QStringList{u"6"_s};
            },
            eventLimitMs));
    }

private Q_SLOTS:
    void initTestCase()
    {
        selectSqliteBinding();
        if (QStandardPaths::findExecutable(u"sqlite3"_s).isEmpty())
            QSKIP("sqlite3 is missing");
    }

    void cleanup()
    {
        m_restart = {};
        if (m_owner)
            stopOwner();
        m_ownerEnv.reset();
    }

    void onLoopback()
    {
        MemberFixture member;
        // The owner's home comes second, so the standard folders are the owner's.
        m_ownerEnv = std::make_unique<TempEnv>();
        m_ownerSettings = receiverSettings(*m_ownerEnv, true);
        m_ownerAddress = u"127.0.0.1"_s;
        m_anyAddress = false;
        startOwner();
        memberAndOwner(member);
        stopOwner();
        m_ownerEnv.reset();
    }

    // The same in two namespaces: the owner's sockets live in host 1, the member's in host 2.
    void acrossNamespaces()
    {
        NetnsLan lan(2);
        VARNESK_REQUIRE_NETNS(lan);
        const auto hold = std::make_shared<bool>(false);
        MemberFixture member([hold](GroupMemberServiceConfig &config) {
            config.delay = [hold](int seconds) { return std::chrono::milliseconds(*hold ? 3'600'000 : seconds); };
        });
        m_ownerEnv = std::make_unique<TempEnv>();
        m_ownerSettings = receiverSettings(*m_ownerEnv, true);
        m_ownerAddress = NetnsLan::address(1);
        m_anyAddress = true;
        lan.enter(1);
        startOwner();
        lan.leave();
        lan.enter(2);
        // The owner binds in host 1 again; meanwhile no reconnect may start from there, so the
        // member waits for its owner to show up on the LAN, as the nearby list tells it.
        m_restart = [&](MemberFixture &, const Device &owner) {
            *hold = true;
            stopOwner();
            lan.leave();
            lan.enter(1);
            startOwner();
            lan.leave();
            lan.enter(2);
            *hold = false;
            awaitResult(member.service->refreshOwnerEndpoints({owner}));
        };
        memberAndOwner(member);
        stopOwner();
        m_ownerEnv.reset();
        lan.leave();
    }
};

QTEST_GUILESS_MAIN(TestRoomMemberOwner)
#include "tst_roommemberowner.moc"
