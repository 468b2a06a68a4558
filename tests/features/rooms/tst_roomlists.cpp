/*
 * Runs three room list models and checks exactly what a view would hear as their data changes. The
 * rail and the device list sit on a SQLite store in a temporary home, while the conversation list
 * is fed directly through update. The store-backed tests share a pattern: start recording signals,
 * write to the store, wait until the model has applied the change, then compare rows, roles and
 * signal counts. The order matters, because a recorder built before the previous write has settled
 * would count that write's signals too.
 */
#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "features/rooms/conversationlistmodel.h"
#include "features/rooms/roomdevicelistmodel.h"
#include "features/rooms/roomraillistmodel.h"
#include "features/rooms/roomrailviewmodel.h"
#include "providers/databaseproviders.h"
#include "providers/discoveryproviders.h"
#include "providers/lanfixture.h"
#include "providers/roomproviders.h"
#include "support/awaitresult.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

// Owner id for the rooms this device has only joined; it must differ from this device's own id.
const QString other = u"OTHER-OWNER"_s;

// This device's real store and services in a temporary home, with the room it owns.
struct Store
{
    // Blocks until the rooms provider delivers its first list. The first() call needs that list to
    // hold a room, so the owned room must exist as soon as the container is up.
    Store()
    {
        container = roomsContainer(env);
        owned = awaitResult(providerFuture(*container, roomsProvider)).first().roomId;
    }
    // The container has to go while its temporary home still exists. The explicit reset keeps that
    // order even if the members below are rearranged.
    ~Store() { container.reset(); }

    AppDatabase &db() { return *container->read(appDatabaseProvider); }
    // Returns once the write has finished, but a model may still be catching up, so callers follow
    // it with settled. The createdAt value decides the room's place in the rail.
    void joinRoom(const QString &roomId, qint64 createdAt)
    {
        RoomsCompanion room = RoomsCompanion::insert(roomId, other, createdAt, LocalRole::Member);
        room.name = u"Room "_s + roomId;
        awaitResult(db().upsertRoom(room));
    }
    // An upsert, awaited like joinRoom. Every member gets the same last insert argument, so that
    // value cannot tell two members apart in an ordering.
    void member(const QString &roomId, const QString &peerId, MemberStatus status)
    {
        RoomMembersCompanion m = RoomMembersCompanion::insert(roomId, peerId, MemberRole::Member, 10);
        m.alias = u"Device "_s + peerId;
        m.memberStatus = status;
        awaitResult(db().upsertMember(m));
    }

    TempEnv env;
    std::unique_ptr<ProviderContainer> container;
    QString owned;
};

// What a view hears from a model while one write reaches it.
struct Heard
{
    // Recording begins at construction, so build it after the model has settled and just before
    // the write under test.
    explicit Heard(QAbstractItemModel &model)
        : inserted(&model, &QAbstractItemModel::rowsInserted)
        , removed(&model, &QAbstractItemModel::rowsRemoved)
        , moved(&model, &QAbstractItemModel::rowsMoved)
        , reset(&model, &QAbstractItemModel::modelReset)
        , changed(&model, &QAbstractItemModel::dataChanged)
    {
    }
    // The roles of every dataChanged, by row.
    QMap<int, QList<int>> roles() const
    {
        // Only the top row of each change is used, so a signal spanning several rows is filed
        // under its first. Roles are appended, not merged: the same role announced twice for row 2
        // gives a list of two and fails an exact comparison.
        QMap<int, QList<int>> out;
        for (const QList<QVariant> &args : changed)
            out[args.at(0).toModelIndex().row()] += args.at(2).value<QList<int>>();
        return out;
    }
    QSignalSpy inserted, removed, moved, reset, changed;
};

QStringList column(const QAbstractItemModel &model, int role)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out.append(model.index(i, 0).data(role).toString());
    return out;
}

// Awaits the rows a write brings: the store's change, then the frame that applies it.
bool settled(KeyedListModelBase &model, const std::function<bool()> &until)
{
    // Runs the event loop for up to ten seconds and returns false on timeout. Pending steps are
    // checked first, so the caller's condition never sees a half-applied list. Capturing by
    // reference works because the wait ends before this returns.
    return QTest::qWaitFor([&] { return !model.hasPendingSteps() && until(); }, 10000);
}

} // namespace

// The rail and the device list over the real store: a write reaches them as the rows it
// changed, never as a reset.
class TestRoomLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the other slots, so the binding is chosen before a Store opens
    // its database.
    void initTestCase() { selectSqliteBinding(); }

    void railFollowsTheStore()
    {
        // Declared before the view model so that it is destroyed after it; the rail holds a
        // pointer to this container.
        Store store;
        RoomRailViewModel rail;
        RoomRailListModel &rows = *rail.rooms();
        // Checks the model's consistency on its signals throughout the test and reports a
        // violation as a test failure.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Stands in for the QML engine: properties are set first, then componentComplete is
        // called.
        rail.setScope(store.container.get());
        rail.componentComplete();
        QVERIFY(settled(rows, [&] { return rows.rowCount() == 1; }));
        QVERIFY(!rail.loading());

        // The later room is written first, so the expected order (100 before 300) cannot come from
        // insertion order.
        store.joinRoom(u"late"_s, 300);
        store.joinRoom(u"early"_s, 100);
        QVERIFY(settled(rows, [&] { return rows.rowCount() == 3; }));
        // This device's room first, then by creation.
        QCOMPARE(column(rows, RoomRailListModel::RoomIdRole), (QStringList{store.owned, u"early"_s, u"late"_s}));

        {
            Heard heard(rows);
            awaitResult(store.db().incrementUnread(u"late"_s));
            QVERIFY(settled(rows, [&] { return !heard.changed.isEmpty(); }));
            // An exact match: row 2 is "late", and the unread flag must be the one role announced,
            // once.
            QCOMPARE(heard.roles(), (QMap<int, QList<int>>{{2, {RoomRailListModel::UnreadRole}}}));
            QCOMPARE(heard.inserted.size() + heard.removed.size() + heard.moved.size() + heard.reset.size(), 0);
        }
        {
            Heard heard(rows);
            store.member(u"early"_s, u"P1"_s, MemberStatus::Online);
            QVERIFY(settled(rows, [&] { return !heard.changed.isEmpty(); }));
            QCOMPARE(heard.roles(), (QMap<int, QList<int>>{{1, {RoomRailListModel::MemberCountRole}}}));
        }
        {
            Heard heard(rows);
            // Selecting a room also clears its unread mark, which the earlier increment had set.
            // No room was selected before, so row 2 alone may change; a previous selection would
            // have had to announce its own row as well.
            selectRoom(*store.container, u"late"_s);
            QVERIFY(settled(rows, [&] { return rows.index(2).data(RoomRailListModel::UnreadRole) == false; }));
            QVERIFY(rows.index(2).data(RoomRailListModel::SelectedRole).toBool());
            QCOMPARE(heard.inserted.size() + heard.removed.size() + heard.reset.size(), 0);
            QVERIFY(heard.roles().keys() == QList<int>{2});
        }
        {
            Heard heard(rows);
            // The room's record is updated, not deleted, yet its row must leave the rail as a
            // single removal.
            awaitResult(store.db().updateRoomStatus(u"early"_s, RoomStatus::Left));
            QVERIFY(settled(rows, [&] { return rows.rowCount() == 2; }));
            QCOMPARE(column(rows, RoomRailListModel::RoomIdRole), (QStringList{store.owned, u"late"_s}));
            QCOMPARE(heard.removed.size(), 1);
            QCOMPARE(heard.reset.size(), 0);
        }
        {
            // The theme recolours every row in place.
            Heard heard(rows);
            rail.setDark(true);
            // Two rows are left, and the wait expects one signal for each; a single signal
            // covering both would count as one and time out.
            QVERIFY(settled(rows, [&] { return heard.changed.size() == 2; }));
            QCOMPARE(heard.inserted.size() + heard.removed.size() + heard.reset.size(), 0);
        }
    }

    void deviceListFollowsTheStore()
    {
        Store store;
        RoomDeviceListModel devices;
        QAbstractItemModelTester tester(&devices, QAbstractItemModelTester::FailureReportingMode::QtTest);
        devices.setScope(store.container.get());
        // As with the rail, scope and room are set before componentComplete. The single row
        // awaited below is the owner's own membership.
        devices.setRoomId(store.owned);
        devices.componentComplete();
        QVERIFY(settled(devices, [&] { return devices.rowCount() == 1 && !devices.loading(); }));
        QVERIFY(devices.index(0).data(RoomDeviceListModel::OwnerRole).toBool());

        // B goes in first and offline, so neither sorting by id nor listing online devices first
        // would yield the expected B, A.
        store.member(store.owned, u"B"_s, MemberStatus::Offline);
        store.member(store.owned, u"A"_s, MemberStatus::Online);
        QVERIFY(settled(devices, [&] { return devices.rowCount() == 3; }));
        // The owner, then the others in the store's order; this device owns the room.
        QCOMPARE(column(devices, RoomDeviceListModel::PeerIdRole).mid(1), (QStringList{u"B"_s, u"A"_s}));
        QVERIFY(devices.index(1).data(RoomDeviceListModel::CanRemoveRole).toBool());
        {
            Heard heard(devices);
            awaitResult(store.db().updateMemberStatus(store.owned, u"B"_s, MemberStatus::Online));
            QVERIFY(settled(devices, [&] { return !heard.changed.isEmpty(); }));
            // Going online changes one role in place at row 1; presence does not move a device
            // within the list.
            QCOMPARE(heard.roles(), (QMap<int, QList<int>>{{1, {RoomDeviceListModel::OnlineRole}}}));
            QCOMPARE(heard.inserted.size() + heard.removed.size() + heard.moved.size() + heard.reset.size(), 0);
        }
        {
            Heard heard(devices);
            awaitResult(store.db().removeMember(store.owned, u"B"_s));
            QVERIFY(settled(devices, [&] { return devices.rowCount() == 2; }));
            QCOMPARE(column(devices, RoomDeviceListModel::PeerIdRole).mid(1), QStringList{u"A"_s});
            QCOMPARE(heard.removed.size(), 1);
            QCOMPARE(heard.reset.size(), 0);
        }
        {
            // Another room's members cost this list nothing.
            Heard heard(devices);
            store.joinRoom(u"elsewhere"_s, 5);
            store.member(u"elsewhere"_s, u"C"_s, MemberStatus::Online);
            // Written last as a marker: once D's row shows, the two writes for the other room have
            // gone before it. One insertion in total then means C brought nothing.
            store.member(store.owned, u"D"_s, MemberStatus::Online);
            QVERIFY(settled(devices, [&] { return devices.rowCount() == 3; }));
            QCOMPARE(heard.inserted.size(), 1);
            QCOMPARE(heard.changed.size() + heard.removed.size() + heard.reset.size(), 0);
        }
    }

    // No store and no waiting here: update and setSearch take effect before they return, so the
    // rows are checked straight away.
    void conversationListFollowsItsInputs()
    {
        ConversationListModel list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Device local;
        local.fingerprint = u"ME"_s;
        local.alias = u"Desk"_s;
        const auto peer = [](const QString &id, const QString &alias, bool online) {
            Device d;
            d.fingerprint = id;
            d.alias = alias;
            if (online)
                d.ip = u"192.168.1."_s + QString::number(id.size());
            return d;
        };
        NearbyInput nearby;
        nearby.peers = {peer(u"P1"_s, u"Phone"_s, true), peer(u"P22"_s, u"Laptop"_s, false)};
        list.update(local, nearby, std::nullopt);
        const QStringList all = column(list, ConversationListModel::FingerprintRole);
        // This device and the two peers; section headings are not rows of their own.
        QCOMPARE(all.size(), 3);
        // Built after the first fill, so the final reset count covers searching, clearing the
        // search and selecting.
        Heard heard(list);
        list.setSearch(u"lap"_s);
        QVERIFY(column(list, ConversationListModel::FingerprintRole).contains(u"P22"_s));
        QVERIFY(!column(list, ConversationListModel::FingerprintRole).contains(u"P1"_s));
        list.setSearch(QString());
        QCOMPARE(column(list, ConversationListModel::FingerprintRole), all);
        list.update(local, nearby, u"P1"_s);
        // The position found in the unfiltered list is still valid, since clearing the search was
        // just shown to restore that list.
        QVERIFY(list.index(int(all.indexOf(u"P1"_s))).data(ConversationListModel::SelectedRole).toBool());
        QCOMPARE(heard.reset.size(), 0);
    }
};

// The moc include that follows is needed because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRoomLists)
#include "tst_roomlists.moc"
