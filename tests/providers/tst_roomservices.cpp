/*
 * Checks how the room and member services, read through a provider container, follow settings
 * changes and the container's end. Each test, and each data row, starts with a new environment and
 * container. The tests read a service, write altered settings or drop the container, then compare
 * the old instance with what the container now returns. Old instances stay held in shared
 * pointers, so they can still be asked whether they were disposed.
 */
#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "providers/databaseproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/lanfixture.h"
#include "providers/settingsproviders.h"
#include "support/awaitresult.h"

#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

using Change = std::function<void(SettingsState &)>;
Q_DECLARE_METATYPE(Change)

class TestRoomServices : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempEnv> m_env;
    // Declared after m_env, so it is also destroyed first if cleanup() has not run.
    std::unique_ptr<ProviderContainer> m_container;

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    void init()
    {
        m_env = std::make_unique<TempEnv>();
        m_container = receiverContainer(receiverSettings(*m_env, true));
    }

    void cleanup()
    {
        // The container was built from settings made with the environment, so it goes first.
        m_container.reset();
        m_env.reset();
    }

    void settingChangeRebuilds_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("rebuilds");
        // Each row gives an edit and the rebuild notifications expected from it: a new alias gives
        // 1, a theme switch 0, and writing back equal settings 0.
        QTest::newRow("alias") << Change([](SettingsState &s) { s.alias = u"Desk"_s; }) << 1;
        QTest::newRow("theme") << Change([](SettingsState &s) { s.theme = ThemeMode::dark; }) << 0;
        QTest::newRow("same alias") << Change([](SettingsState &) {}) << 0;
    }

    void settingChangeRebuilds()
    {
        QFETCH(Change, change);
        QFETCH(int, rebuilds);

        // Reading before listening means the services already exist, so the counters start at 0
        // and see only later rebuilds.
        const std::shared_ptr<GroupRoomService> oldRooms = m_container->read(groupRoomServiceProvider);
        const std::shared_ptr<GroupMemberService> oldMembers = m_container->read(groupMemberServiceProvider);
        const std::shared_ptr<GroupHttpClient> oldHttp = m_container->read(groupHttpClientProvider);
        int roomBuilds = 0;
        int memberBuilds = 0;
        auto roomsWatch = m_container->listen<std::shared_ptr<GroupRoomService>>(
            groupRoomServiceProvider, [&](const auto &, const auto &) { ++roomBuilds; });
        auto membersWatch = m_container->listen<std::shared_ptr<GroupMemberService>>(
            groupMemberServiceProvider, [&](const auto &, const auto &) { ++memberBuilds; });

        // The edit is made on a local copy, which is then set as a whole.
        SettingsState settings = m_container->read(settingsProvider);
        change(settings);
        m_container->set(testSettingsProvider, settings);
        // Several turns of the event loop, so a second, later rebuild would be seen.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();

        QCOMPARE(roomBuilds, rebuilds);
        QCOMPARE(memberBuilds, rebuilds);
        const auto rooms = m_container->read(groupRoomServiceProvider);
        const auto members = m_container->read(groupMemberServiceProvider);
        // With 1 expected rebuild the pointers must differ; with 0 they must be equal. Holding the
        // old pointer keeps its address from being reused by a new service.
        QCOMPARE(rooms != oldRooms, rebuilds > 0);
        QCOMPARE(members != oldMembers, rebuilds > 0);
        QCOMPARE(oldMembers->disposed(), rebuilds > 0);
        QVERIFY(!members->disposed());
        // The client follows the identity only.
        QCOMPARE(m_container->read(groupHttpClientProvider), oldHttp);
    }

    // After a rebuild the member service commits this device's own messages through the owner
    // service of the moment.
    void ownMessagesGoToTheCurrentOwnerService()
    {
        const auto oldMembers = m_container->read(groupMemberServiceProvider);
        SettingsState settings = m_container->read(settingsProvider);
        settings.alias = u"Desk"_s;
        m_container->set(testSettingsProvider, settings);
        const auto rooms = m_container->read(groupRoomServiceProvider);
        const auto members = m_container->read(groupMemberServiceProvider);
        // Without a real rebuild here, the rest would pass without testing the replaced service.
        QVERIFY(members != oldMembers);

        const Room room = awaitResult(rooms->createRoomLocal(u"Desk"_s));
        awaitResult(members->sendText(room.roomId, u"hello"_s));
        const QList<RoomMessage> messages =
            awaitResult(m_container->read(appDatabaseProvider)->getMessagesAfter(room.roomId, 0));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().body, u"hello"_s);
        // A positive sequence number is taken as the sign that the message was committed.
        QVERIFY(messages.first().roomSeq > 0);
    }

    void disposalDisposesTheMemberService()
    {
        const std::shared_ptr<GroupMemberService> members = m_container->read(groupMemberServiceProvider);
        // The local pointer outlives the container, so disposal must come from the container's
        // teardown, not from the last reference going away. The later reset in cleanup() then does
        // nothing.
        m_container.reset();
        QVERIFY(members->disposed());
    }
};

QTEST_GUILESS_MAIN(TestRoomServices)
#include "tst_roomservices.moc"
