#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "desktop/windowcontrol.h"
#include "features/alerts/alertcontrollers.h"
#include "features/alerts/messagealertcontroller.h"
#include "features/alerts/roommemberalertcontroller.h"
#include "features/alerts/scaffoldmessenger.h"
#include "features/common/shellinputs.h"
#include "framework/provider/providercontainer.h"
#include "platform/linux/freedesktopnotificationbackend.h"
#include "platform/localnotificationservice.h"
#include "providers/databaseproviders.h"
#include "providers/notificationproviders.h"
#include "providers/roomproviders.h"
#include "providers/settingsproviders.h"
#include "providers/shellproviders.h"
#include "support/awaitresult.h"
#include "support/fakenotificationserver.h"
#include "support/logcapture.h"
#include "support/privatebus.h"
#include "support/tempenv.h"
#include "widgets/toastcenter.h"

#include <QWindow>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using varnesk::test::awaitResult;

namespace {

const QString local = u"LOCAL-PEER"_s;
const QString ann = u"ANN-PEER"_s;
const QString bo = u"BO-PEER"_s;
// Rooms of the store: Ann owns "Ann's room" and "Other"; this device owns "Desk room".
const QString annRoom = u"room-ann"_s;
const QString otherRoom = u"room-other"_s;
const QString ownRoom = u"room-own"_s;
const QString freshRoom = u"room-fresh"_s;

const StateProvider<SettingsState> testSettings(u"testSettings"_s, [] {
    SettingsState settings;
    settings.alias = u"Desk"_s;
    settings.messageNotifications = true;
    return settings;
}());

StoredSecurityContext localIdentity()
{
    StoredSecurityContext identity;
    identity.certificateHash = local;
    return identity;
}

} // namespace

// Both controllers as the application runs them: a real room store in a private home, the
// freedesktop notification service against a fake server on a private bus, a real message area
// and a real window behind the main window's controls.
class TestAlertControllers : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempEnv> m_env;
    std::unique_ptr<test::PrivateBus> m_bus;
    std::unique_ptr<test::FakeNotificationServer> m_server;
    std::shared_ptr<LocalNotificationService> m_service;
    std::unique_ptr<QWindow> m_window;
    std::unique_ptr<WindowControl> m_control;
    std::unique_ptr<ToastCenter> m_toasts;
    std::unique_ptr<QObject> m_root;
    std::unique_ptr<ProviderContainer> m_scope;
    int m_seq = 0;
    QStringList m_shownToasts;

    ProviderContainer &scope() { return *m_scope; }
    std::shared_ptr<AppDatabase> db() { return scope().read(appDatabaseProvider); }
    QList<test::FakeNotificationServer::Call> &calls() { return m_server->calls; }

    void setForeground(bool foreground) { scope().set(appForegroundProvider, foreground); }
    void setNotifications(bool on)
    {
        SettingsState settings = scope().read(testSettings);
        settings.messageNotifications = on;
        scope().set(testSettings, settings);
    }
    void select(const std::optional<QString> &roomId)
    {
        awaitResult(scope().notifier(selectedRoomProvider)->select(roomId));
    }

    qint64 unread(const QString &roomId)
    {
        const auto room = awaitResult(db()->getRoom(roomId));
        return room ? room->unreadCount : -1;
    }

    void storeRoom(const QString &roomId, const QString &name, const QString &owner, const QString &ownerAlias,
                   RoomStatus status = RoomStatus::Active)
    {
        RoomsCompanion room =
            RoomsCompanion::insert(roomId, owner, 1, owner == local ? LocalRole::Owner : LocalRole::Member);
        room.name = name;
        room.ownerAlias = std::optional<QString>(ownerAlias);
        room.status = status;
        awaitResult(db()->upsertRoom(room));
    }

    void storeMember(const QString &roomId, const QString &peerId, const QString &alias, MemberRole role)
    {
        auto member = RoomMembersCompanion::insert(roomId, peerId, role, 1);
        member.alias = alias;
        member.memberStatus = MemberStatus::Online;
        awaitResult(db()->upsertMember(member));
    }

    // A message as the store commits one that came from the room's owner; gives its id.
    QString commit(const QString &roomId, const QString &sender, const QString &body)
    {
        const QString messageId = u"m"_s + QString::number(++m_seq);
        auto message = RoomMessagesCompanion::insert(roomId, messageId, m_seq, sender, m_seq);
        message.body = body;
        message.sendState = MessageSendState::Committed;
        awaitResult(db()->insertMessageIfAbsent(message));
        return messageId;
    }

    // The next Notify the server receives, which must be the only one so far.
    std::optional<test::FakeNotificationServer::Call> nextNotification()
    {
        if (calls().isEmpty() && !QTest::qWaitFor([this] { return !calls().isEmpty(); }, 30000))
            return std::nullopt;
        if (calls().size() != 1)
            return std::nullopt;
        return calls().takeFirst();
    }

    // One store round trip: the store answers in call order, so every handler that queried it
    // before has gone past that query.
    void settle() { awaitResult(db()->getRoom(ownRoom)); }

    // A message that must notify, sent after one that must not: the store answers in call order
    // and both reach the bus on one connection, so a stray notification would arrive first.
    bool onlyMarkerNotifies()
    {
        setForeground(false);
        select(std::nullopt);
        commit(otherRoom, ann, u"marker"_s);
        const auto call = nextNotification();
        return call && call->body == u"Ann: marker"_s;
    }

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    void init()
    {
        m_env = std::make_unique<test::TempEnv>();
        m_bus = std::make_unique<test::PrivateBus>();
        if (!m_bus->ready())
            QSKIP("dbus-daemon is not available (scripts/setup installs it)");
        m_server = std::make_unique<test::FakeNotificationServer>(m_bus->connect(u"server"_s),
                                                                  QStringList{u"actions"_s});
        QVERIFY(m_server->start());
        m_service = std::make_shared<LocalNotificationService>(
            std::make_unique<FreedesktopNotificationBackend>(m_bus->connect(u"client"_s)));
        m_window = std::make_unique<QWindow>();
        m_control = std::make_unique<WindowControl>();
        m_control->attach(m_window.get());
        m_toasts = std::make_unique<ToastCenter>();
        m_root = std::make_unique<QObject>();
        m_scope = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            localNotificationServiceProvider.overrideWithValue(m_service),
            securityProvider.overrideWithValue(localIdentity()),
            settingsProvider.overrideWith([](Ref ref) { return ref.watch(testSettings); }),
            mainWindowControlProvider.overrideWithValue(m_control.get())});
        startAlertControllers(scope(), m_root.get());
        // A plain root has no engine, hence no message area: the test gives its own.
        scope().set(scaffoldMessengerKey, QPointer<ToastCenter>(m_toasts.get()));

        storeRoom(annRoom, u"Ann's room"_s, ann, u"Ann"_s);
        storeMember(annRoom, ann, u"  Ann "_s, MemberRole::Owner);
        storeMember(annRoom, local, u"Desk"_s, MemberRole::Member);
        storeRoom(otherRoom, u"Other"_s, ann, u"Ann"_s);
        storeMember(otherRoom, ann, u"Ann"_s, MemberRole::Owner);
        storeMember(otherRoom, local, u"Desk"_s, MemberRole::Member);
        storeRoom(ownRoom, u"Desk room"_s, local, u"Desk"_s);
        storeMember(ownRoom, local, u"Desk"_s, MemberRole::Owner);
        storeMember(ownRoom, bo, u"Bo"_s, MemberRole::Member);
        storeRoom(freshRoom, u"Fresh"_s, local, u"Desk"_s);
        settle();
        connect(m_toasts.get(), &ToastCenter::messageChanged, this, [this] {
            if (m_toasts->shown())
                m_shownToasts.append(m_toasts->message());
        });
        // The service's start has been asked by the message controller's build.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->informationRequests, 1, 30000);
    }

    void cleanup()
    {
        m_scope.reset();
        m_root.reset();
        m_service.reset();
        m_server.reset();
        m_bus.reset();
        m_control.reset();
        m_window.reset();
        m_toasts.reset();
        m_env.reset();
        m_shownToasts.clear();
    }

    // Another device's message in a background window: one notification with the room's
    // title and the sender's text, and one more unread message.
    void backgroundMessageNotifies()
    {
        setForeground(false);
        commit(annRoom, ann, u"  hi  "_s);
        const auto call = nextNotification();
        QVERIFY(call);
        QCOMPARE(call->appName, u"Varnesk"_s);
        QCOMPARE(call->summary, u"Ann"_s);
        QCOMPARE(call->body, u"Ann: hi"_s);
        QCOMPARE(call->replacesId, 0u);
        QCOMPARE(call->actions, (QStringList{u"default"_s, QString()}));
        QCOMPARE(unread(annRoom), qint64(1));

        // The room's next message takes the place of the first.
        commit(annRoom, ann, u"again"_s);
        const auto second = nextNotification();
        QVERIFY(second);
        QCOMPARE(second->replacesId, call->answeredId);
        QCOMPARE(unread(annRoom), qint64(2));
    }

    // The unread count and the notification, case by case; a marker message afterwards shows
    // that nothing else was notified.
    void decisions_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<bool>("notifications");
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<bool>("notifies");
        QTest::newRow("own, background") << local << false << false << true << qint64(0) << false;
        QTest::newRow("own, selected") << local << true << false << true << qint64(0) << false;
        QTest::newRow("selected, foreground") << ann << true << true << true << qint64(0) << false;
        QTest::newRow("selected, background") << ann << true << false << true << qint64(0) << true;
        QTest::newRow("other room, foreground") << ann << false << true << true << qint64(1) << false;
        QTest::newRow("notifications off") << ann << false << false << false << qint64(1) << false;
    }

    void decisions()
    {
        QFETCH(QString, sender);
        QFETCH(bool, selected);
        QFETCH(bool, foreground);
        QFETCH(bool, notifications);
        QFETCH(qint64, unread);
        QFETCH(bool, notifies);
        select(selected ? std::optional<QString>(annRoom) : std::nullopt);
        setForeground(foreground);
        setNotifications(notifications);
        commit(annRoom, sender, u"hello"_s);
        QCOMPARE(this->unread(annRoom), unread);
        if (notifies) {
            const auto call = nextNotification();
            QVERIFY(call);
            QCOMPARE(call->body, u"Ann: hello"_s);
        }
        setNotifications(true);
        QVERIFY(onlyMarkerNotifies());
    }

    // Titles and bodies from the store: the owner's name, this device's name in its own room,
    // attachment names when the text is blank, the bare text from a sender without a row.
    void texts_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("owner's room") << annRoom << ann << u"hi"_s << QStringList() << u"Ann"_s << u"Ann: hi"_s;
        QTest::newRow("own room") << ownRoom << bo << u"yo"_s << QStringList() << u"Desk"_s << u"Bo: yo"_s;
        QTest::newRow("no member row") << annRoom << u"STRANGER"_s << u" hi "_s << QStringList() << u"Ann"_s
                                       << u"hi"_s;
        QTest::newRow("files") << annRoom << ann << u"  "_s << QStringList{u"c.zip"_s, u"a.png"_s, u"b.txt"_s}
                               << u"Ann"_s << u"Ann: [File] a.png, b.txt \u2026"_s;
        QTest::newRow("nothing") << annRoom << ann << QString() << QStringList() << u"Ann"_s << u"Ann"_s;
    }

    void texts()
    {
        QFETCH(QString, roomId);
        QFETCH(QString, sender);
        QFETCH(QString, body);
        QFETCH(QStringList, files);
        QFETCH(QString, title);
        QFETCH(QString, text);
        setForeground(false);
        const QString messageId = u"files"_s;
        for (int i = 0; i < files.size(); ++i)
            awaitResult(db()->upsertAttachment(RoomAttachmentsCompanion::insert(
                roomId, u"a"_s + QString::number(i), messageId, files.at(i), 1, QString())));
        auto message = RoomMessagesCompanion::insert(roomId, messageId, 1, sender, 1);
        message.body = body;
        message.sendState = MessageSendState::Committed;
        awaitResult(db()->insertMessageIfAbsent(message));
        const auto call = nextNotification();
        QVERIFY(call);
        QCOMPARE(call->summary, title);
        QCOMPARE(call->body, text);
    }

    // A tap on the notification opens its room: selected, read, the device conversation
    // cleared, and the hidden, minimised window shown again.
    void tapOpensRoom()
    {
        setForeground(false);
        scope().set(selectedConversationProvider, std::optional<QString>(u"SOME-DEVICE"_s));
        m_control->minimize();
        m_control->hide();
        commit(annRoom, ann, u"hi"_s);
        const auto call = nextNotification();
        QVERIFY(call);
        QCOMPARE(unread(annRoom), qint64(1));

        m_server->invokeAction(call->answeredId, u"default"_s);
        QTRY_COMPARE_WITH_TIMEOUT(scope().read(selectedRoomProvider), std::optional<QString>(annRoom), 30000);
        QCOMPARE(unread(annRoom), qint64(0));
        QCOMPARE(scope().read(selectedConversationProvider), std::optional<QString>());
        QVERIFY(m_window->isVisible());
        QVERIFY(!(m_window->windowStates() & Qt::WindowMinimized));
    }

    // Without a main window the room still opens, and the failure to come forward is logged.
    void tapWithoutWindow()
    {
        test::LogCapture log;
        m_scope.reset();
        m_scope = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            localNotificationServiceProvider.overrideWithValue(m_service),
            securityProvider.overrideWithValue(localIdentity()),
            settingsProvider.overrideWith([](Ref ref) { return ref.watch(testSettings); }),
            mainWindowControlProvider.overrideWithValue(nullptr)});
        startAlertControllers(scope(), m_root.get());
        setForeground(false);
        commit(annRoom, ann, u"hi"_s);
        const auto call = nextNotification();
        QVERIFY(call);
        m_server->invokeAction(call->answeredId, u"default"_s);
        QTRY_COMPARE_WITH_TIMEOUT(scope().read(selectedRoomProvider), std::optional<QString>(annRoom), 30000);
        QCOMPARE(log.count(u"MessageAlertController"_s, u"Failed to focus window after notification tap"_s,
                           QtWarningMsg),
                 1);
    }

    // A device joining this device's active room: a toast in the foreground, a notification
    // that opens the room in the background, nothing with notifications off.
    void memberJoined_data()
    {
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<bool>("notifications");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("notifies");
        QTest::newRow("foreground") << true << true << u"\u201CCy\u201D joined \u201CDesk room\u201D"_s << false;
        QTest::newRow("background") << false << true << QString() << true;
        QTest::newRow("foreground, off") << true << false << QString() << false;
        QTest::newRow("background, off") << false << false << QString() << false;
    }

    void memberJoined()
    {
        QFETCH(bool, foreground);
        QFETCH(bool, notifications);
        QFETCH(QString, toast);
        QFETCH(bool, notifies);
        setForeground(foreground);
        setNotifications(notifications);
        storeMember(ownRoom, u"CY-PEER"_s, u" Cy "_s, MemberRole::Member);
        // The alert has read the settings before they change back below.
        settle();
        if (!toast.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(m_shownToasts, QStringList{toast}, 30000);
        if (notifies) {
            const auto call = nextNotification();
            QVERIFY(call);
            QCOMPARE(call->summary, u"New device joined"_s);
            QCOMPARE(call->body, u"Cy joined \"Desk room\""_s);
            QCOMPARE(call->replacesId, 0u);
            m_server->invokeAction(call->answeredId, u"default"_s);
            QTRY_COMPARE_WITH_TIMEOUT(scope().read(selectedRoomProvider), std::optional<QString>(ownRoom), 30000);
        }
        setNotifications(true);
        QVERIFY(onlyMarkerNotifies());
        QCOMPARE(m_shownToasts, toast.isEmpty() ? QStringList() : QStringList{toast});
    }

    // Joins that are no news: another owner's room, a room that is not active, the owner itself,
    // this device. A later join that is news shows the only toast.
    void memberJoinedIgnored_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<QString>("peerId");
        QTest::newRow("not owned") << annRoom << bo;
        QTest::newRow("this device") << freshRoom << local;
        QTest::newRow("owner") << u"room-owned-by-ann"_s << ann;
        QTest::newRow("inactive") << u"room-left"_s << bo;
    }

    void memberJoinedIgnored()
    {
        QFETCH(QString, roomId);
        QFETCH(QString, peerId);
        storeRoom(u"room-left"_s, u"Left"_s, local, u"Desk"_s, RoomStatus::Deleted);
        // A room this device owns by its role, though its owner field names Ann.
        RoomsCompanion odd = RoomsCompanion::insert(u"room-owned-by-ann"_s, ann, 1, LocalRole::Owner);
        odd.name = u"Odd"_s;
        awaitResult(db()->upsertRoom(odd));
        setForeground(true);
        storeMember(roomId, peerId, u"Someone"_s, MemberRole::Member);
        storeMember(freshRoom, u"DEE-PEER"_s, u"  "_s, MemberRole::Member);
        QTRY_VERIFY_WITH_TIMEOUT(!m_shownToasts.isEmpty(), 30000);
        QCOMPARE(m_shownToasts, QStringList{u"\u201CUnknown device\u201D joined \u201CFresh\u201D"_s});
        QVERIFY(calls().isEmpty());
    }
};

QTEST_MAIN(TestAlertControllers)
#include "tst_alertcontrollers.moc"
