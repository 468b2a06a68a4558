#include "framework/text.h"
#include "platform/linux/freedesktopnotificationbackend.h"
#include "platform/localnotificationservice.h"
#include "support/awaitresult.h"
#include "support/fakenotificationserver.h"
#include "support/logcapture.h"
#include "support/privatebus.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using varnesk::test::awaitResult;

namespace {

const QString logger = u"LocalNotificationService"_s;

// The service over the freedesktop backend on a private bus, with or without a server.
struct Fixture
{
    explicit Fixture(bool withServer, QStringList capabilities = {})
    {
        if (!bus.ready())
            return;
        if (withServer) {
            server = std::make_unique<test::FakeNotificationServer>(bus.connect(u"server"_s), capabilities);
            if (!server->start())
                return;
        }
        auto backend = std::make_unique<FreedesktopNotificationBackend>(bus.connect(u"client"_s));
        service = std::make_unique<LocalNotificationService>(std::move(backend));
        ready = true;
    }

    test::PrivateBus bus;
    std::unique_ptr<test::FakeNotificationServer> server;
    std::unique_ptr<LocalNotificationService> service;
    bool ready = false;
};

#define REQUIRE_FIXTURE(f)                                                                         \
    if (!(f).ready)                                                                                \
        QSKIP("dbus-daemon is not available (scripts/setup installs it)")

} // namespace

class TestLocalNotificationService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The one stable hash: the same value on every run, masked to 31 bits.
    void ids_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<quint32>("id");
        QTest::newRow("empty") << QString() << 18652613u;
        QTest::newRow("a") << u"a"_s << 1678518572u;
        QTest::newRow("room") << u"room-1"_s << 1048891020u;
        QTest::newRow("cjk") << u"共享群"_s << 322271715u;
        QTest::newRow("surrogates") << u"😀"_s << 1261552824u;
    }

    void ids()
    {
        QFETCH(QString, key);
        QFETCH(quint32, id);
        QCOMPARE(stableTextHash(key), id);
        QCOMPARE(LocalNotificationService::notificationId(key), id);
        QVERIFY(id <= 0x7FFFFFFFu);
    }

    // One id per room; a member notice takes its id from the peer id and carries the room id.
    void notifyArguments()
    {
        Fixture f(true);
        REQUIRE_FIXTURE(f);
        awaitResult(f.service->showRoomMessage(u"Ann's room"_s, u"Ann: hi"_s, u"room-1"_s));
        QCOMPARE(f.server->calls.size(), 1);
        const auto first = f.server->calls.at(0);
        QCOMPARE(first.appName, u"Varnesk"_s);
        QCOMPARE(first.replacesId, 0u);
        QCOMPARE(first.icon, QString());
        QCOMPARE(first.summary, u"Ann's room"_s);
        QCOMPARE(first.body, u"Ann: hi"_s);
        QCOMPARE(first.actions, (QStringList{u"default"_s, QString()}));
        QCOMPARE(first.hints, (QVariantMap{{u"desktop-entry"_s, u"com.ubrin.varnesk"_s}}));
        QCOMPARE(first.timeout, -1);

        // The second message of the room replaces the first; another room gets its own.
        awaitResult(f.service->showRoomMessage(u"Ann's room"_s, u"Ann: again"_s, u"room-1"_s));
        awaitResult(f.service->showRoomMessage(u"Other"_s, u"Bo: yo"_s, u"room-2"_s));
        QCOMPARE(f.server->calls.size(), 3);
        QCOMPARE(f.server->calls.at(1).replacesId, first.answeredId);
        QCOMPARE(f.server->calls.at(2).replacesId, 0u);

        // A device joining two rooms: one notification, tapped it opens the room of the last.
        awaitResult(f.service->showRoomMemberJoined(u"New device joined"_s, u"Cy joined \"A\""_s, u"peer-c"_s, u"room-1"_s));
        awaitResult(f.service->showRoomMemberJoined(u"New device joined"_s, u"Cy joined \"B\""_s, u"peer-c"_s, u"room-2"_s));
        QCOMPARE(f.server->calls.at(4).replacesId, f.server->calls.at(3).answeredId);
        QSignalSpy taps(f.service.get(), &LocalNotificationService::onRoomTap);
        f.server->invokeAction(f.server->calls.at(4).answeredId, u"default"_s);
        QVERIFY(taps.wait());
        QCOMPARE(taps.takeFirst().at(0).toString(), u"room-2"_s);
        QCOMPARE(f.server->informationRequests, 1);
    }

    // Peer text stays plain: escaped where the server reads markup, as it is elsewhere.
    void markup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain server") << QStringList{u"actions"_s} << u"<b>Ann</b> & <img src=\"http://x/\">"_s;
        QTest::newRow("markup server") << QStringList{u"actions"_s, u"body-markup"_s}
                                       << u"&lt;b&gt;Ann&lt;/b&gt; &amp; &lt;img src=&quot;http://x/&quot;&gt;"_s;
    }

    void markup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        Fixture f(true, capabilities);
        REQUIRE_FIXTURE(f);
        awaitResult(f.service->showRoomMessage(u"<b>T</b>"_s, u"<b>Ann</b> & <img src=\"http://x/\">"_s, u"r"_s));
        QCOMPARE(f.server->calls.size(), 1);
        QCOMPARE(f.server->calls.at(0).body, body);
        QCOMPARE(f.server->calls.at(0).summary, u"<b>T</b>"_s);
        QVERIFY(!f.server->calls.at(0).hints.contains(u"image-path"_s));
    }

    // Only our own notifications, from the name's owner, while they are open, make a tap.
    void taps_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("tapped");
        QTest::newRow("ours") << u"ours"_s << true;
        QTest::newRow("other action") << u"other action"_s << false;
        QTest::newRow("foreign id") << u"foreign id"_s << false;
        QTest::newRow("not the owner") << u"not the owner"_s << false;
        QTest::newRow("closed") << u"closed"_s << false;
        QTest::newRow("disposed") << u"disposed"_s << false;
    }

    void taps()
    {
        QFETCH(QString, event);
        QFETCH(bool, tapped);
        Fixture f(true);
        REQUIRE_FIXTURE(f);
        awaitResult(f.service->showRoomMessage(u"T"_s, u"B"_s, u"room-1"_s));
        const uint id = f.server->calls.at(0).answeredId;
        QSignalSpy taps(f.service.get(), &LocalNotificationService::onRoomTap);
        QDBusConnection stranger = f.bus.connect(u"stranger"_s);
        if (event == u"closed"_s) {
            f.server->close(id);
            // The close reaches the client before the action sent after it.
        }
        if (event == u"disposed"_s)
            f.service->dispose();
        if (event == u"other action"_s)
            f.server->invokeAction(id, u"reply"_s);
        else if (event == u"foreign id"_s)
            f.server->invokeAction(id + 100, u"default"_s);
        else if (event == u"not the owner"_s)
            QVERIFY(test::sendNotificationSignal(stranger, u"ActionInvoked"_s, {id, u"default"_s}));
        else
            f.server->invokeAction(id, u"default"_s);
        // A marker tap on a second notification shows that the event before it was delivered.
        awaitResult(f.service->showRoomMessage(u"T"_s, u"B"_s, u"marker"_s));
        f.server->invokeAction(f.server->calls.at(1).answeredId, u"default"_s);
        if (event == u"disposed"_s) {
            QVERIFY(!taps.wait(300));
            QCOMPARE(taps.size(), 0);
            return;
        }
        QTRY_VERIFY(!taps.isEmpty() && taps.last().at(0).toString() == u"marker"_s);
        QCOMPARE(taps.size(), tapped ? 2 : 1);
        if (tapped)
            QCOMPARE(taps.at(0).at(0).toString(), u"room-1"_s);
    }

    // No server on the bus: one warning at init, then every show is silent.
    void noServer()
    {
        Fixture f(false);
        REQUIRE_FIXTURE(f);
        test::LogCapture log;
        awaitResult(f.service->init());
        awaitResult(f.service->showRoomMessage(u"T"_s, u"B"_s, u"r"_s));
        awaitResult(f.service->showRoomMemberJoined(u"T"_s, u"B"_s, u"p"_s, u"r"_s));
        awaitResult(f.service->init());
        QVERIFY(!f.service->isAvailable());
        QCOMPARE(log.count(logger, u"Local notifications failed to initialize"_s, QtWarningMsg), 1);
        QCOMPARE(log.count(logger, QString()), 1);
    }

    // A show asked for while init runs appears after it; the first call's texts stay.
    void showDuringInit()
    {
        Fixture f(true);
        REQUIRE_FIXTURE(f);
        bool initDone = false;
        bool shown = false;
        auto first = [](LocalNotificationService *s, bool *done) -> QCoro::Task<void> {
            NotificationChannelTexts texts;
            texts.channelName = u"群消息"_s;
            auto init = s->init(texts);
            co_await std::move(init);
            *done = true;
        }(f.service.get(), &initDone);
        auto show = [](LocalNotificationService *s, bool *done) -> QCoro::Task<void> {
            auto showing = s->showRoomMessage(u"T"_s, u"B"_s, u"r"_s);
            co_await std::move(showing);
            *done = true;
        }(f.service.get(), &shown);
        NotificationChannelTexts later;
        later.channelName = u"Later"_s;
        awaitResult(f.service->init(later));
        QTRY_VERIFY(initDone && shown);
        QCOMPARE(f.server->calls.size(), 1);
        QCOMPARE(f.server->informationRequests, 1);
        QCOMPARE(f.service->channelTexts().channelName, std::optional<QString>(u"群消息"_s));
        QCOMPARE(f.service->channelTexts().memberChannelName, std::optional<QString>(u"Room members"_s));
        awaitResult(std::move(first));
        awaitResult(std::move(show));
    }
};

QTEST_GUILESS_MAIN(TestLocalNotificationService)

#include "tst_localnotificationservice.moc"
