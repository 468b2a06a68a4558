/*
 * Opens the narrow-screen shell in a real window over a database filled with known rooms. The
 * constructor writes the rooms first, then builds a provider container whose overrides stand in
 * for settings, identity, discovery and the rooms list, and last creates the QML that reads them
 * through the engine's scope. Changes in the store reach the shell through the watch in
 * roomsFrom(). QML creation errors are kept as text, so ready() comes before any use of the
 * shell's items.
 */
#include "tools/shell_harness/shellharness.h"

#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "features/chat/chatinputs.h"
#include "features/common/providerscope.h"
#include "features/rooms/roomfeeds.h"
#include "features/shell/shellmodule.h"
#include "framework/errors.h"
#include "framework/provider/asyncprovider.h"
#include "providers/databaseproviders.h"
#include "providers/discoveryproviders.h"
#include "providers/roomproviders.h"
#include "providers/roomstaterows.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"
#include "support/awaitresult.h"

#include <QPointer>
#include <QQmlComponent>
#include <QTest>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

// Discovery that never starts: the harness runs on the machine's network.
class IdleDiscovery : public DiscoveryServiceNotifier
{
public:
    // Completes at once with a default state and does not call the base build.
    QCoro::Task<DiscoveryState> build(Ref) override { co_return DiscoveryState{}; }
};

SettingsState settingsFor(bool dark)
{
    SettingsState s;
    s.alias = u"Phone"_s;
    s.theme = dark ? ThemeMode::dark : ThemeMode::light;
    return s;
}

Device thisDevice()
{
    Device d;
    // The same id as the certificate hash in thisIdentity() and the local rows in seed(), so that
    // device, identity and stored memberships agree.
    d.fingerprint = ShellHarness::localPeerId;
    d.alias = u"Phone"_s;
    d.ip = u"127.0.0.1"_s;
    d.port = 53317;
    d.https = true;
    d.deviceType = DeviceType::mobile;
    return d;
}

StoredSecurityContext thisIdentity()
{
    StoredSecurityContext s;
    s.certificateHash = ShellHarness::localPeerId;
    return s;
}

// The rooms list as the application's provider gives it, over the harness's store.
StreamProvider<QList<RoomState>>::Recipe roomsFrom(std::shared_ptr<AppDatabase> db, HarnessRoomsMode mode)
{
    // The body has no co_await, so it is done with its captures before the call returns. A
    // suspension added here would need db and mode copied into locals first: captures belong to
    // the lambda object, not to the coroutine frame.
    return [db, mode](Ref ref, StreamSink<QList<RoomState>> sink) -> QCoro::Task<void> {
        // Ending without adding a value leaves the list with nothing to show, which is the loading
        // state.
        if (mode == HarnessRoomsMode::loading)
            co_return;
        if (mode == HarnessRoomsMode::failed)
            throw StateError(u"database is locked"_s);
        // release() gives up the owning pointer, so the watch lives until the dispose hook below
        // deletes it. The QPointer turns null if it is destroyed sooner.
        QPointer<RoomsWatch> watch(db->watchRoomsWithOwnerStatus(ShellHarness::localPeerId).release());
        QObject::connect(watch, &WatchStreamBase::loaded, watch, [watch, sink]() mutable {
            if (!watch->value())
                return;
            QList<RoomState> rooms;
            for (const RoomWithOwnerStatus &row : *watch->value())
                rooms.append(roomStateFromRow(row.room, ShellHarness::localPeerId, row.memberCount, row.ownerOnline));
            sink.add(rooms);
        });
        // deleteLater() leaves the deletion to the event loop, so a dispose that happens inside
        // the watch's own signal does not destroy it while it is emitting.
        ref.onDispose([watch] {
            if (watch) {
                watch->cancel();
                watch->deleteLater();
            }
        });
        // Listening starts after the handler and the dispose hook are in place, so that a first
        // result cannot come before there is someone to take it.
        watch->listen();
        co_return;
    };
}

} // namespace

const QString ShellHarness::localPeerId = u"PHONE-0001"_s;

QList<HarnessRoom> demoRooms()
{
    return {
        {u"home"_s, u"Home"_s, true, true, 3, 0, {}},
        {u"notes"_s, u"Notes"_s, true, true, 1, 2, {}},
        {u"studio"_s, u"Studio"_s, false, true, 4, 5, u"Ivo's laptop"_s},
        {u"garage"_s, u"Garage"_s, false, false, 2, 0, u"Basement PC"_s},
    };
}

ShellHarness::ShellHarness(HarnessOptions options)
{
    // A static initialiser runs once per process, so further harnesses do not select the binding
    // again; it must come before the first database is opened.
    static const bool sqlite = (selectSqliteBinding(), true);
    Q_UNUSED(sqlite);
    m_db = std::make_shared<AppDatabase>(m_dir.path());
    seed(options.rooms);

    std::vector<ProviderOverride> overrides{
        settingsProvider.overrideWithValue(settingsFor(options.dark)),
        // The settings page reads the language apart from the settings: the system's.
        localeProvider.overrideWithValue(std::optional<AppLocale>()),
        securityProvider.overrideWithValue(thisIdentity()),
        appDatabaseProvider.overrideWithValue(m_db),
        discoveryServiceProvider.overrideWith([] { return std::make_shared<IdleDiscovery>(); }),
        nearbyDevicesProvider.overrideWithValue(AsyncValue<QList<Device>>::data({})),
        localDeviceProvider.overrideWithValue(AsyncValue<Device>::data(thisDevice())),
        roomsProvider.overrideWith(roomsFrom(m_db, options.mode)),
        // The rail and the drawer show that list as it stands, not the store's changes.
        roomsFeedInput.overrideWith([](Ref ref) { return listRoomsFeed(ref, roomSummariesInput); }),
    };
    m_scope = std::make_unique<ProviderContainer>(std::move(overrides));

    registerShellModule(m_engine);
    // The engine gets a plain pointer while m_scope keeps the ownership. It is set before the
    // component is created, because the shell's items may look for their providers during
    // creation.
    setProviderScope(m_engine, m_scope.get());
    // As the home view places it: with the message area and the presented dialogs above it.
    QQmlComponent component(&m_engine);
    component.setData(R"(
import QtQuick
import Varnesk.Widgets
import Varnesk.Shell
Item {
    MobileShell { objectName: "mobileShell"; anchors.fill: parent }
    DialogHost {}
    ToastHost {}
}
)", QUrl(u"qrc:/test/shellharness.qml"_s));
    // A QML error makes create() return null and the cast passes that on; ready() then returns
    // false and shell() null.
    m_root.reset(qobject_cast<QQuickItem *>(component.create()));
    if (!m_root) {
        m_error = component.errorString();
        return;
    }
    // This sets the visual parent only; m_root still owns the item.
    m_root->setParentItem(m_window.contentItem());
    resize(options.size);
    m_window.show();
}

// The items go first, while the scope they read still exists, then the container, and the database
// closes last. The close is waited for because m_dir removes the folder when the members are
// destroyed.
ShellHarness::~ShellHarness()
{
    m_root.reset();
    m_scope.reset();
    awaitResult(m_db->close());
}

void ShellHarness::seed(const QList<HarnessRoom> &rooms)
{
    qint64 createdAt = 1;
    for (const HarnessRoom &room : rooms) {
        const QString owner = room.owned ? localPeerId : u"OWNER-"_s + room.id;
        // Rising creation times give the rooms a definite order: the demo rooms get 1 to 4.
        auto row = RoomsCompanion::insert(room.id, owner, createdAt++, room.owned ? LocalRole::Owner : LocalRole::Member);
        row.name = room.name;
        if (!room.owned)
            row.ownerAlias = std::optional<QString>(room.ownerAlias);
        awaitResult(m_db->upsertRoom(row));
        auto ownerRow = RoomMembersCompanion::insert(room.id, owner, MemberRole::Owner, 1);
        ownerRow.alias = room.owned ? u"Phone"_s : room.ownerAlias;
        ownerRow.memberStatus = room.ownerOnline ? MemberStatus::Online : MemberStatus::Offline;
        awaitResult(m_db->upsertMember(ownerRow));
        // Starts at 1 because the owner is already written. Studio, with 4 members and another
        // owner, gets this device, PEER-2 and PEER-3 here.
        for (int i = 1; i < room.members; ++i) {
            const QString peer = !room.owned && i == 1 ? localPeerId : u"PEER-%1"_s.arg(i);
            auto member = RoomMembersCompanion::insert(room.id, peer, MemberRole::Member, 2);
            member.alias = peer == localPeerId ? u"Phone"_s : u"Device %1"_s.arg(i);
            member.memberStatus = MemberStatus::Online;
            awaitResult(m_db->upsertMember(member));
        }
        for (int i = 0; i < room.unread; ++i)
            awaitResult(m_db->incrementUnread(room.id));
    }
}

bool ShellHarness::ready()
{
    // Waits in the event loop until the window is exposed or the wait times out; without a root it
    // returns at once.
    return m_root && QTest::qWaitForWindowExposed(&m_window);
}

QQuickItem *ShellHarness::shell() const
{
    return m_root ? m_root->findChild<QQuickItem *>(u"mobileShell"_s) : nullptr;
}

QObject *ShellHarness::viewModel() const
{
    return shell() ? shell()->property("shell").value<QObject *>() : nullptr;
}

QQuickItem *ShellHarness::item(const QString &name) const
{
    // Popups sit in an overlay beside the content item, so the search starts one level above it
    // when there is one.
    QQuickItem *top = m_window.contentItem()->parentItem() ? m_window.contentItem()->parentItem()
                                                           : m_window.contentItem();
    return findItem(top, name);
}

QPoint ShellHarness::centre(QQuickItem *item) const
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void ShellHarness::resize(QSize size)
{
    m_window.resize(size);
    // The root is not anchored to the window, so it has to be given the size as well.
    if (m_root)
        m_root->setSize(size);
}

bool ShellHarness::save(const QString &name)
{
    const QString dir = qEnvironmentVariable("VARNESK_SCREENS_DIR");
    // Without the variable no frame is grabbed; with it, false means that the picture could not be
    // written.
    return dir.isEmpty() || m_window.grabWindow().save(dir + u'/' + name + u".png"_s);
}

} // namespace varnesk::test
