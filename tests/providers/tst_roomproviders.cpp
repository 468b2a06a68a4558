/*
 * Runs the room providers, and the services and database behind them, in a real provider container
 * while discovery is switched off and nearby devices are set by hand. Reading the rooms provider
 * is what sets the start-up work going, so most tests do that first and then act through a
 * composer, a selection helper or the member actions. Results are checked twice over where it
 * matters: in what the providers publish and in the rows of the store. Sender mapping, owner
 * choice and the online rule are called directly with plain values. Work that crosses threads or
 * the network is awaited or polled, never assumed done.
 */
#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "providers/databaseproviders.h"
#include "providers/discoveryproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/lanfixture.h"
#include "providers/roomcomposer.h"
#include "providers/roomproviders.h"
#include "providers/roomstaterows.h"
#include "providers/settingsproviders.h"
#include "support/awaitresult.h"
#include "support/fakeowner.h"
#include "support/testtls.h"

#include <QUuid>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

using Devices = QList<Device>;
using Owner = std::optional<Device>;
// Lets the optional device be a column of the table in ownerChoice_data and be fetched again in
// ownerChoice, both of which go through Qt's meta-type system. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Owner)

namespace {

// Source of the nearby list that init() wires in. It begins as loaded and empty rather than
// loading, so code that watches it gets an answer at once.
const StateProvider<AsyncValue<Devices>> testNearby(u"testNearby"_s, AsyncValue<Devices>::data({}));

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Only fingerprint and address vary, so two devices with one fingerprint can still be told apart
// by address; ownerChoice relies on this to separate a device seen now from one remembered.
Device device(const QString &fingerprint, const QString &ip)
{
    Device d;
    d.ip = ip;
    d.port = 53317;
    d.https = true;
    d.fingerprint = fingerprint;
    d.alias = u"Owner"_s;
    return d;
}

RoomState roomState(const QString &roomId, const QString &owner, bool isOwner)
{
    RoomState s;
    s.roomId = roomId;
    s.ownerPeerId = owner;
    s.isOwner = isOwner;
    return s;
}

} // namespace

// QTest calls init() and cleanup() around each test and each data row, so no room, alias or
// selection carries over from one to the next.
class TestRoomProviders : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> m_env;
    // Declared after the environment, so it is also destroyed before it if cleanup() has not run.
    std::unique_ptr<ProviderContainer> m_container;

    ProviderContainer &c() { return *m_container; }
    // Read from the same container as the providers under test, so a row written here is one they
    // see.
    std::shared_ptr<AppDatabase> db() { return c().read(appDatabaseProvider); }
    QString localId() const { return testTlsPair(0).fingerprint; }

    // Starts the rooms provider if nothing has read it yet and waits for its first loaded value.
    // Rows that start-up should find must therefore be stored before this call.
    QList<RoomState> firstRooms() { return awaitResult(providerFuture(c(), roomsProvider)); }

    // Writes back a copy of the current settings with one field changed, so whatever rebuilds
    // afterwards does so because of the alias alone.
    void setAlias(const QString &alias)
    {
        SettingsState settings = c().read(settingsProvider);
        settings.alias = alias;
        c().set(testSettingsProvider, settings);
    }

    void turns()
    {
        // Several turns of the event loop, so a second, later rebuild would be seen.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void storeMemberRoom(const QString &roomId, const FakeOwner &owner) { storeJoinedRoom(*db(), roomId, owner); }

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    void init()
    {
        // The environment comes first because the receiver's settings are made from it.
        m_env = std::make_unique<TempEnv>();
        m_container = receiverContainer(
            receiverSettings(*m_env, true), {}, false,
            {discoveryServiceProvider.overrideWith([] { return std::make_shared<NoDiscovery>(); }),
             nearbyDevicesProvider.overrideWith([](Ref ref) { return ref.watch(testNearby); })});
    }

    void cleanup()
    {
        // The reverse of init(): the container was built on settings from the environment, so it
        // has to go while that still exists.
        m_container.reset();
        m_env.reset();
    }

    // Part files of uploads cut short in an earlier run go at start: nothing can finish them.
    void leftoverUploadsGoAtStart()
    {
        const QString folder = roomCacheFolder(newId());
        const QString attachmentId = newId();
        // Both names have the form that start-up deletes: a dot, a bare UUID, then ".part". The
        // second UUID belongs to no other file here, so a match with a finished attachment is not
        // needed.
        const QStringList leftovers{u"."_s + attachmentId + u".part"_s, u"."_s + newId() + u".part"_s};
        // Each name misses the pattern in one way: the first has no leading dot or ".part" ending,
        // the second has "notes" where the UUID belongs, and the third carries on after ".part".
        const QStringList kept{attachmentId + u"_photo.jpg"_s, u".notes.part"_s, u"."_s + attachmentId + u".part.1"_s};
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : leftovers + kept) {
            QFile file(folder + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(firstRooms().size(), 1);
        QStringList expected = kept;
        expected.sort();
        // Hidden is needed because names with a leading dot are otherwise left out on Unix, and
        // both the leftovers and two of the kept files have one.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    void emptyStoreGainsOneOwnedRoom()
    {
        const QList<RoomState> rooms = firstRooms();
        QCOMPARE(rooms.size(), 1);
        QCOMPARE(rooms.first().name, u"Receiver"_s);
        QCOMPARE(rooms.first().ownerPeerId, localId());
        QVERIFY(rooms.first().isOwner);
        QVERIFY(rooms.first().ownerOnline);
        QCOMPARE(rooms.first().memberCount, qint64(1));

        // A new start finds the room and creates none.
        c().invalidate(roomsProvider);
        QCOMPARE(firstRooms().size(), 1);
        // Counts the table's rows as well as the published list, so a second room that was stored
        // but not shown would be caught.
        QCOMPARE(awaitResult(db()->getAllRooms()).size(), 1);
    }

    void aliasChangeRebuildsServicesButNotRooms()
    {
        // The first load has to finish before the listener is added; otherwise its loading state
        // could be taken for one caused by the alias change.
        QCOMPARE(firstRooms().size(), 1);
        QList<AsyncValue<QList<RoomState>>> published;
        auto roomsWatch = c().listen<AsyncValue<QList<RoomState>>>(
            roomsProvider, [&](const auto &, const auto &value) { published.append(value); });
        // Holding the old services keeps them alive after they are replaced. That makes disposed()
        // callable on the old one, and a new service cannot land at the same address and make the
        // inequality check below fail by chance.
        const auto oldRooms = c().read(groupRoomServiceProvider);
        const auto oldMembers = c().read(groupMemberServiceProvider);
        int roomBuilds = 0;
        int memberBuilds = 0;
        auto roomServiceWatch = c().listen<std::shared_ptr<GroupRoomService>>(
            groupRoomServiceProvider, [&](const auto &, const auto &) { ++roomBuilds; });
        auto memberServiceWatch = c().listen<std::shared_ptr<GroupMemberService>>(
            groupMemberServiceProvider, [&](const auto &, const auto &) { ++memberBuilds; });

        setAlias(u"Desk"_s);
        turns();
        QCOMPARE(roomBuilds, 1);
        QCOMPARE(memberBuilds, 1);
        QVERIFY(oldMembers->disposed());
        QVERIFY(c().read(groupRoomServiceProvider) != oldRooms);
        QVERIFY(!c().read(groupMemberServiceProvider)->disposed());
        // Whatever the rooms provider published during the change must be real data: falling back
        // to loading would blank the room list for a moment.
        for (const auto &value : std::as_const(published))
            QVERIFY(!value.isLoading());
        QCOMPARE(awaitResult(db()->getAllRooms()).size(), 1);

        // Another setting rebuilds neither.
        SettingsState settings = c().read(settingsProvider);
        // The theme is a setting that neither service depends on, so both counts stay at the 1
        // left by the alias change.
        settings.theme = ThemeMode::dark;
        c().set(testSettingsProvider, settings);
        turns();
        QCOMPARE(roomBuilds, 1);
        QCOMPARE(memberBuilds, 1);
    }

    // Every member service, not only the first, reconnects to the owners of joined rooms.
    void newMemberServiceRestoresConnections()
    {
        FakeOwner owner(1);
        owner.answer("GET", ownerroute::events, 200, "[]");
        // The roster names this device: one that omits it makes the member leave the room.
        const auto member = [](const QString &peerId, const char *role) {
            return Json{{"peerId", peerId.toStdString()}, {"alias", "A"}, {"role", role}, {"joinedAt", 1},
                        {"status", "online"}};
        };
        owner.answerJson("GET", ownerroute::members, 200,
                         Json::array({member(owner.fingerprint(), "owner"), member(localId(), "member")}));
        const QString roomId = newId();
        // Stored before the first read of the rooms, so start-up finds this joined room. The size
        // of 1 below then also shows that no owned room was added beside it.
        storeMemberRoom(roomId, owner);

        QCOMPARE(firstRooms().size(), 1);
        QTRY_VERIFY(!owner.subscribeFrames().isEmpty());
        const auto firstMembers = c().read(groupMemberServiceProvider);
        QTRY_VERIFY(firstMembers->hasActiveOwnerConnection(owner.fingerprint()));

        // The polled check that follows compares dumped JSON, which keeps its quotes, hence the
        // escaped ones around Desk.
        setAlias(u"Desk"_s);
        // The service built for the new name subscribes with it.
        QTRY_COMPARE(owner.subscribeFrames().last()["alias"].dump(), std::string("\"Desk\""));
        QVERIFY(firstMembers->disposed());
        // Read from the provider again, because firstMembers still points to the disposed service.
        QTRY_VERIFY(c().read(groupMemberServiceProvider)->hasActiveOwnerConnection(owner.fingerprint()));
    }

    void ownerOnlineRule_data()
    {
        QTest::addColumn<bool>("storeOnline");
        QTest::addColumn<bool>("isOwner");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("expected");
        // The rows describe storeOnline && (isOwner || connected). A connection cannot outvote a
        // store that says offline, an own room needs no connection, and for a joined room the
        // store's word counts only while connected.
        QTest::newRow("store says offline") << false << false << true << false;
        QTest::newRow("own room") << true << true << false << true;
        QTest::newRow("owner row online, no connection") << true << false << false << false;
        QTest::newRow("owner row online, connected") << true << false << true << true;
    }

    void ownerOnlineRule()
    {
        QFETCH(bool, storeOnline);
        QFETCH(bool, isOwner);
        QFETCH(bool, connected);
        QFETCH(bool, expected);
        QCOMPARE(roomOwnerOnline(storeOnline, isOwner, connected), expected);
    }

    void timelineMapsSendersAndAttachments()
    {
        RoomTimeline timeline;
        const auto message = [](const QString &id, const QString &sender) {
            RoomMessage m;
            m.roomId = u"r"_s;
            m.messageId = id;
            m.senderPeerId = sender;
            m.body = id;
            return m;
        };
        // One sender for each case: this device, a removed member whose row remains, and a peer
        // with no member row at all.
        timeline.messages = {message(u"m1"_s, localId()), message(u"m2"_s, u"GONE"_s),
                             message(u"m3"_s, u"STRANGER"_s)};
        RoomMember me;
        me.peerId = localId();
        me.alias = u"Me"_s;
        RoomMember gone;
        gone.peerId = u"GONE"_s;
        gone.alias = u"Former"_s;
        // A removed member still gives its alias to old messages, so m2 shows "Former" rather than
        // an empty name.
        gone.memberStatus = MemberStatus::Removed;
        timeline.members = {me, gone};
        RoomAttachment a;
        a.messageId = u"m1"_s;
        a.attachmentId = u"a"_s;
        a.fileName = u"a.txt"_s;
        // The copy keeps messageId m1, so both attachments belong to the first message and must
        // come out in the order a, b.
        RoomAttachment b = a;
        b.attachmentId = u"b"_s;
        b.fileName = u"b.txt"_s;
        timeline.attachments = {a, b};

        const QList<RoomMessageState> states = timelineStates(timeline, localId());
        QCOMPARE(states.size(), 3);
        QCOMPARE(states[0].senderAlias, u"Me"_s);
        QVERIFY(states[0].isMine);
        QCOMPARE(states[0].attachments.size(), 2);
        QCOMPARE(states[0].attachments[0].attachmentId, u"a"_s);
        QCOMPARE(states[0].attachments[1].attachmentId, u"b"_s);
        QCOMPARE(states[1].senderAlias, u"Former"_s);
        QVERIFY(!states[1].isMine);
        QCOMPARE(states[2].senderAlias, QString());
        QVERIFY(states[2].attachments.isEmpty());
    }

    void timelineFollowsTheStore()
    {
        const QString roomId = firstRooms().first().roomId;
        // The handle keeps the timeline watched for the whole test; the new message must reach it
        // from the store without a manual refresh.
        auto timeline = c().listen<AsyncValue<QList<RoomMessageState>>>(
            roomMessagesProvider(roomId), [](const auto &, const auto &) {});
        awaitResult(c().read(roomComposerProvider(roomId))->sendText(u"  hello \n"_s));
        // hasValue() is tested first because value() is dereferenced right after it, and the
        // timeline may still be loading.
        QTRY_VERIFY(c().read(roomMessagesProvider(roomId)).hasValue()
                    && c().read(roomMessagesProvider(roomId)).value()->size() == 1);
        const RoomMessageState sent = c().read(roomMessagesProvider(roomId)).value()->first();
        QCOMPARE(sent.body, u"hello"_s);
        QCOMPARE(sent.senderAlias, u"Receiver"_s);
        QVERIFY(sent.isMine);
        QCOMPARE(sent.sendState, MessageSendState::Committed);
    }

    void selection()
    {
        const QString roomId = firstRooms().first().roomId;
        awaitResult(db()->incrementUnread(roomId));
        QTRY_COMPARE(c().read(roomsProvider).value()->first().unreadCount, qint64(1));

        // A device conversation and a room exclude each other: choosing either clears the other.
        // Passing no room to selectRoom is the exception and leaves the conversation as it was.
        selectDeviceConversation(c(), u"FP"_s);
        QVERIFY(c().read(selectedConversationProvider) == std::optional<QString>(u"FP"_s));
        QVERIFY(!c().read(selectedRoomProvider));

        // None leaves the conversation and the unread counts.
        selectRoom(c(), std::nullopt);
        QVERIFY(c().read(selectedConversationProvider) == std::optional<QString>(u"FP"_s));

        selectRoom(c(), roomId);
        QVERIFY(c().read(selectedRoomProvider) == std::optional<QString>(roomId));
        QVERIFY(!c().read(selectedConversationProvider));
        QTRY_COMPARE(c().read(roomsProvider).value()->first().unreadCount, qint64(0));

        // Without markRead the count stays.
        awaitResult(db()->incrementUnread(roomId));
        // Selecting through the notifier skips the marking as read that selectRoom does, so the
        // count of 1 just stored survives.
        awaitResult(c().notifier(selectedRoomProvider)->select(roomId));
        QTRY_COMPARE(c().read(roomsProvider).value()->first().unreadCount, qint64(1));

        selectDeviceConversation(c(), u"FP2"_s);
        QVERIFY(!c().read(selectedRoomProvider));
        // Read from the store itself: moving to a device conversation must not clear the unread
        // count of the room being left.
        QCOMPARE(awaitResult(db()->getRoom(roomId))->unreadCount, qint64(1));
    }

    void ownerChoice_data()
    {
        QTest::addColumn<QList<RoomState>>("rooms");
        QTest::addColumn<Devices>("nearby");
        QTest::addColumn<bool>("unlistedGetsLastKnown");
        QTest::addColumn<Owner>("expected");
        const Device last = device(u"OWNER"_s, u"10.0.0.1"_s);
        const Device seen = device(u"OWNER"_s, u"10.0.0.2"_s);
        const Device self = device(u"SELF"_s, u"10.0.0.3"_s);
        // An own room has no remote owner to send to, so the answer is none even with a matching
        // device nearby and a last known one on offer.
        QTest::newRow("own room, own fingerprint nearby")
            << QList<RoomState>{roomState(u"r"_s, u"SELF"_s, true)} << Devices{self} << true << Owner();
        QTest::newRow("nearby beats last known")
            << QList<RoomState>{roomState(u"r"_s, u"OWNER"_s, false)} << Devices{self, seen} << true << Owner(seen);
        QTest::newRow("fingerprint case ignored")
            << QList<RoomState>{roomState(u"r"_s, u"owner"_s, false)} << Devices{seen} << true << Owner(seen);
        QTest::newRow("not nearby: last known")
            << QList<RoomState>{roomState(u"r"_s, u"OWNER"_s, false)} << Devices{self} << true << Owner(last);
        // With no room "r" in the list there is no owner fingerprint to look for, so the nearby
        // device is ignored and the flag alone decides between none and the last known device.
        QTest::newRow("unlisted text: none") << QList<RoomState>{} << Devices{seen} << false << Owner();
        QTest::newRow("unlisted files: last known") << QList<RoomState>{} << Devices{seen} << true << Owner(last);
    }

    void ownerChoice()
    {
        QFETCH(QList<RoomState>, rooms);
        QFETCH(Devices, nearby);
        QFETCH(bool, unlistedGetsLastKnown);
        QFETCH(Owner, expected);
        // Must stay equal to the device of the same name in ownerChoice_data, since the rows
        // expecting the last known owner compare against that one.
        const Device last = device(u"OWNER"_s, u"10.0.0.1"_s);
        QCOMPARE(chooseRoomOwner(rooms, u"r"_s, nearby, [&] { return Owner(last); }, unlistedGetsLastKnown),
                 expected);
    }

    void blankSendsNothing()
    {
        const QString roomId = firstRooms().first().roomId;
        const auto composer = c().read(roomComposerProvider(roomId));
        // Reading the provider twice with one room id gives the same composer, not a new one for
        // each read.
        QCOMPARE(c().read(roomComposerProvider(roomId)), composer);
        awaitResult(composer->sendText(u" \n\t "_s));
        awaitResult(composer->sendFiles({}));
        // The bound of -1 lies below the positive numbers that committed messages carry, so it
        // does not cut any of them off.
        QVERIFY(awaitResult(db()->getMessagesAfter(roomId, -1)).isEmpty());
    }

    // A file sent in a room this device owns is copied into the room's cache and committed.
    void ownRoomFilesCommit()
    {
        const QString roomId = firstRooms().first().roomId;
        const QString path = m_env->filePath(u"note.txt"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a note");
        // Closing flushes the buffered text to disk before the composer opens the path.
        file.close();
        awaitResult(c().read(roomComposerProvider(roomId))->sendFiles({path}));
        const QList<RoomMessage> messages = awaitResult(db()->getMessagesAfter(roomId, -1));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().sendState, MessageSendState::Committed);
        QVERIFY(messages.first().roomSeq > 0);
        const QList<RoomAttachment> attachments = awaitResult(db()->getAttachmentsForRoom(roomId));
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.first().transferState, AttachmentTransferState::Ready);
        // The path is optional, so its presence is tested before it is dereferenced.
        QVERIFY(attachments.first().ownerCachePath && QFile::exists(*attachments.first().ownerCachePath));
    }

    void progressFamiliesDeliverOnlyTheirKey()
    {
        // The key names the attachment first and the room second, while the progress events below
        // name the room first. Mixing up the two orders would make the matching events miss.
        const AttachmentProgressKey key{u"a1"_s, u"r1"_s};
        auto upload = c().listen<AsyncValue<AttachmentTransferProgress>>(
            attachmentUploadProgressProvider(key), [](const auto &, const auto &) {});
        auto receive = c().listen<AsyncValue<AttachmentTransferProgress>>(
            ownerAttachmentReceiveProgressProvider(key), [](const auto &, const auto &) {});
        auto download = c().listen<AsyncValue<AttachmentDownloadProgress>>(
            attachmentDownloadProgressProvider(key), [](const auto &, const auto &) {});
        // Uploads and downloads are reported by the member service, files received as owner by the
        // room service. Both services have an uploadProgress signal, so the two must not be
        // confused.
        const auto members = c().read(groupMemberServiceProvider);
        const auto rooms = c().read(groupRoomServiceProvider);

        // Another attachment of the room, the same attachment id in another room.
        Q_EMIT members->uploadProgress({u"r1"_s, u"a2"_s, 1, 10});
        Q_EMIT members->uploadProgress({u"r2"_s, u"a1"_s, 1, 10});
        Q_EMIT rooms->uploadProgress({u"r1"_s, u"a2"_s, 1, 10});
        Q_EMIT members->downloadProgress({u"r2"_s, u"a1"_s, 1, 10});
        // Still loading means that no event got through. The later reads follow their signals with
        // no wait between, so delivery happens during the emit and a wrong event would already
        // show here.
        QVERIFY(c().read(attachmentUploadProgressProvider(key)).isLoading());
        QVERIFY(c().read(ownerAttachmentReceiveProgressProvider(key)).isLoading());
        QVERIFY(c().read(attachmentDownloadProgressProvider(key)).isLoading());

        Q_EMIT members->uploadProgress({u"r1"_s, u"a1"_s, 3, 10});
        Q_EMIT rooms->uploadProgress({u"r1"_s, u"a1"_s, 4, 10});
        Q_EMIT members->downloadProgress({u"r1"_s, u"a1"_s, 5, 10});
        // The byte counts 3, 4 and 5 differ so that a provider listening to the wrong signal would
        // show the wrong number.
        QCOMPARE(c().read(attachmentUploadProgressProvider(key)).value()->transferredBytes, qint64(3));
        QCOMPARE(c().read(ownerAttachmentReceiveProgressProvider(key)).value()->transferredBytes, qint64(4));
        QCOMPARE(c().read(attachmentDownloadProgressProvider(key)).value()->receivedBytes, qint64(5));

        // After an alias change they follow the new services.
        setAlias(u"Desk"_s);
        // Gives the providers time to rebuild on the new services; the signal is then emitted from
        // a freshly read service, as the old one has been replaced.
        turns();
        Q_EMIT c().read(groupRoomServiceProvider)->uploadProgress({u"r1"_s, u"a1"_s, 9, 10});
        QCOMPARE(c().read(ownerAttachmentReceiveProgressProvider(key)).value()->transferredBytes, qint64(9));
    }

    void removeMemberGoesToTheOwnerService()
    {
        const QString roomId = firstRooms().first().roomId;
        auto member = RoomMembersCompanion::insert(roomId, u"PEER"_s, MemberRole::Member, 1);
        member.alias = u"Peer"_s;
        member.memberStatus = MemberStatus::Offline;
        // The member is written straight to the store, so no second device has to join before it
        // can be removed.
        awaitResult(db()->upsertMember(member));
        awaitResult(c().read(roomMemberActionsProvider)->removeMember(u"PEER"_s, roomId));
        const QList<RoomMember> members = awaitResult(db()->getMembers(roomId));
        const auto removed = std::find_if(members.begin(), members.end(),
                                          [](const RoomMember &m) { return m.peerId == u"PEER"_s; });
        // Accepts either outcome, the row deleted or kept and marked Removed. The end check comes
        // first so that a missing row is not dereferenced.
        QVERIFY(removed == members.end() || removed->memberStatus == MemberStatus::Removed);
    }
};

// Supplies a main() with a core application only, so the tests need no display. The .moc include
// after it is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRoomProviders)
#include "tst_roomproviders.moc"
