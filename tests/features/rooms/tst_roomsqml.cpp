/*
 * Runs the desktop shell in a real window and checks how its room rail, dialogs and lists react to
 * data, clicks and keys. RoomsView owns a provider scope, a QML engine and a window, and its
 * overrides make the shell read what a test puts into a few state providers. Tests set those
 * through scope(), wait for the QML to follow, find items by object name and send input at their
 * centres. Results are read back from the scope, the dialog presenter or the items themselves.
 * Waiting comes first nearly throughout, because rows and popups appear only as the event loop
 * runs.
 */
#include "core/groupinvite.h"
#include "features/rooms/joinfixture.h"
#include "features/common/providerscope.h"
#include "features/rooms/roomfeeds.h"
#include "features/rooms/roominputs.h"
#include "features/rooms/roomrules.h"
#include "features/common/shellinputs.h"
#include "features/shell/shellmodule.h"
#include "framework/async/detached.h"
#include "framework/provider/providercontainer.h"
#include "providers/discoveryproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"
#include "widgets/dialogpresenter.h"

#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Handed to detached() along with the approval coroutine, which no caller awaits.
const Logger testLog("RoomsQmlTest");

// Stands in for the discovery notifier: build() completes without awaiting anything and gives a
// default state, so the shell can be built with no search behind it.
class IdleDiscovery : public DiscoveryServiceNotifier
{
public:
    QCoro::Task<DiscoveryState> build(Ref) override { co_return DiscoveryState{}; }
};

// The tests' inputs. RoomsView overrides the shell's own providers with ones that watch these, so
// a set() on the scope reaches the QML like a real change. They start as loading, which is what a
// view sees until the test sets data.
const StateProvider<RoomSummaryList> testRooms(u"testRooms"_s, RoomSummaryList::loading());
const StateProvider<MemberRowList> testMembers(u"testMembers"_s, MemberRowList::loading());
const StateProvider<AsyncValue<QList<Device>>> testNearby(u"testNearby"_s, AsyncValue<QList<Device>>::loading());

// The fingerprint is what the tests identify a device by later, as in the tile name deviceTile_K.
// Pass nullopt as ip for a device without a known address.
Device device(const QString &fingerprint, const QString &alias, std::optional<QString> ip, DeviceType type)
{
    Device d;
    d.fingerprint = fingerprint;
    d.alias = alias;
    d.ip = std::move(ip);
    d.port = 53317;
    d.https = true;
    d.deviceType = type;
    return d;
}

// The owner's presence is derived, not passed: an owned room is online, another room only when its
// unread count is even. With unread 0 or 2 the owner of "lab" is online, with 1 offline, so
// changing the count can change the presence as well. An owned room gets the peer id "ME", the
// fingerprint of the local device in RoomsView.
RoomSummary summary(const QString &id, const QString &name, bool owned, qint64 unread, const QString &ownerAlias)
{
    RoomSummary s;
    s.roomId = id;
    s.name = name;
    s.ownerPeerId = owned ? u"ME"_s : u"OWNER-"_s + id;
    s.isOwner = owned;
    s.ownerOnline = owned || unread % 2 == 0;
    s.unreadCount = unread;
    s.ownerAlias = ownerAlias;
    return s;
}

// Has the same 900 by 640 size as the window. The object name on the shell is what
// RoomsView::shell() searches for, and DialogHost has to be there for the presenter's menus and
// confirmations to show up as popups.
const char *const harness = R"(
import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Shell
Item {
    width: 900
    height: 640
    DesktopShell { objectName: "desktopShell"; anchors.fill: parent }
    DialogHost {}
    ToastHost {}
}
)";

// Depth first, starting with top itself, so with a repeated name the first match in child order
// wins. Hidden items are found too: a result means the item exists, not that it can be seen. top
// must not be null.
QQuickItem *findItem(QQuickItem *top, const QString &name)
{
    if (top->objectName() == name)
        return top;
    for (QQuickItem *child : top->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// Names light or dark outright, so save() knows which page colour to wait for. The other settings
// keep their defaults.
SettingsState settings(bool dark)
{
    SettingsState s;
    s.theme = dark ? ThemeMode::dark : ThemeMode::light;
    return s;
}

// The desktop shell with the shared dialog host, over rooms and devices the test sets.
class RoomsView
{
public:
    // Member rows and the members feed are overridden for the room id "own" only, so a test that
    // lists members has to use that id. The rooms and members feeds are built by the list
    // functions on top of the overridden inputs, so test data still passes through the feed code.
    // A failure to load does not throw: it leaves m_root null and the reason in m_error, and
    // ready() then returns false.
    explicit RoomsView(bool dark = false)
        : m_dark(dark)
        , m_scope({settingsProvider.overrideWithValue(settings(dark)),
                   roomMemberRowsInput(u"own"_s).overrideWith([](Ref ref) { return ref.watch(testMembers); }),
                   discoveryServiceProvider.overrideWith([] { return std::make_shared<IdleDiscovery>(); }),
                   roomSummariesInput.overrideWith([](Ref ref) { return ref.watch(testRooms); }),
                   roomsFeedInput.overrideWith([](Ref ref) { return listRoomsFeed(ref, roomSummariesInput); }),
                   roomMembersFeedInput(u"own"_s).overrideWith(
                       [](Ref ref) { return listMembersFeed(ref, roomMemberRowsInput(u"own"_s)); }),
                   nearbyDevicesProvider.overrideWith([](Ref ref) { return ref.watch(testNearby); }),
                   localDeviceProvider.overrideWithValue(
                       AsyncValue<Device>::data(device(u"ME"_s, u"Desk"_s, u"127.0.0.1"_s, DeviceType::desktop))),
                   shellRoomsInput.overrideWithValue(ShellRoomList::data({}))})
    {
        // Both calls come before the harness is compiled and created: its imports need the
        // registered types, and the objects it creates need the scope to read from.
        registerShellModule(m_engine);
        setProviderScope(m_engine, &m_scope);
        QQmlComponent component(&m_engine);
        component.setData(harness, QUrl(u"qrc:/test/harness.qml"_s));
        // The cast gives null both when creation fails and when the root is not an item.
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_root) {
            m_error = component.errorString();
            return;
        }
        m_window.resize(900, 640);
        // Sets only the visual parent, which is what gets the tree drawn. Ownership stays with
        // m_root.
        m_root->setParentItem(m_window.contentItem());
        m_window.show();
    }
    // Tears the QML tree down while the window, the engine and the scope it uses are still alive.
    ~RoomsView() { m_root.reset(); }

    // Each test calls this first. With a null root it returns at once, without waiting for a
    // window that was never shown, and the test prints error().
    bool ready() { return m_root && QTest::qWaitForWindowExposed(&m_window); }
    QString error() const { return m_error; }
    ProviderContainer &scope() { return m_scope; }
    QQuickWindow &window() { return m_window; }
    // Goes through m_root without a check, so it may be used only after ready() has returned true.
    // presenter() and save() with a screens directory depend on it too.
    QQuickItem *shell() const { return m_root->findChild<QQuickItem *>(u"desktopShell"_s); }
    DialogPresenter *presenter() { return DialogPresenter::of(shell()); }
    // For components a test creates itself: on this engine they share the registered types and the
    // scope with the shell.
    QQmlEngine &engine() { return m_engine; }

    // Along the visual tree from the window's root: delegates of Repeaters and list views are
    // not QObject children of their view, and popups' items hang under the overlay.
    QQuickItem *item(const QString &name) const
    {
        // If the content item has a parent of its own, the search starts there, so that the
        // content item's siblings are covered as well.
        QQuickItem *top = m_window.contentItem()->parentItem() ? m_window.contentItem()->parentItem()
                                                                : m_window.contentItem();
        return findItem(top, name);
    }
    // Follows QObject ownership instead of the visual tree. It is the way to reach a popup, which
    // is not an item and so cannot be found by item().
    QObject *object(const QString &name) const { return m_root->findChild<QObject *>(name); }
    // Scene coordinates, which are what QTest's mouse functions expect for a window. An item of 40
    // by 20 whose corner is at (10, 100) gives (30, 110).
    QPoint centre(QQuickItem *item) const { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }
    // The window, or only the part that item covers.
    bool save(const QString &name, QQuickItem *only = nullptr)
    {
        // Pictures are optional: with the variable unset this returns true, so the QVERIFY around
        // a save() passes and nothing is waited for or written.
        const QString dir = qEnvironmentVariable("VARNESK_SCREENS_DIR");
        if (dir.isEmpty())
            return true;
        // The theme blends its colours in; the picture is taken once the page has its own.
        const QRgb page = m_dark ? 0xFF111111u : 0xFFFFFFFFu;
        // Compares the exact opaque colour, so a half-blended page does not count. After 20
        // seconds without a match the result is false, which fails the calling test.
        if (!QTest::qWaitFor([&] { return shell()->property("color").value<QColor>().rgba() == page; }, 20000))
            return false;
        QImage shot = m_window.grabWindow();
        if (only)
            shot = shot.copy(only->mapRectToScene(QRectF(0, 0, only->width(), only->height())).toRect());
        // The directory must exist already, since QImage::save() does not create it.
        return shot.save(dir + u'/' + name + u".png"_s);
    }

private:
    // The order of these members matters. They are destroyed from last to first, so the root goes
    // before the window, the window before the engine and the engine before the scope. m_dark is
    // also the value the constructor gives to settings(), which keeps save() in step with the
    // theme.
    bool m_dark;
    ProviderContainer m_scope;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
    QString m_error;
};

// Takes null as not shown, so it can be polled before the item exists. isVisible() is false as
// well when an ancestor is hidden.
bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

// Uses "opened" and not "visible" because a popup is already visible while its enter transition
// runs. Null counts as not opened, so a negated check also passes when the popup does not exist.
bool opened(QObject *popup)
{
    return popup && popup->property("opened").toBool();
}

} // namespace

// Every test builds its own RoomsView, so data set in one scope does not reach the next test.
class TestRoomsQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Takes one room's unread count from 0 to 1 and back, and expects the badge to be created and
    // removed with it.
    void railBadgesAndSelection()
    {
        RoomsView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(testRooms, RoomSummaryList::data({summary(u"own"_s, u"Mine"_s, true, 0, {}),
                                                            summary(u"lab"_s, u"Lab"_s, false, 0, u"Kitchen"_s)}));
        QTRY_VERIFY(view.item(u"room-rail-item-lab"_s));
        // item() would find a hidden badge too, so this asks that none was created. It needs no
        // wait, since the row is known to be there.
        QVERIFY(!view.item(u"room-unread-badge-lab"_s));
        // set() replaces the whole list, so the unchanged room has to be given again.
        view.scope().set(testRooms, RoomSummaryList::data({summary(u"own"_s, u"Mine"_s, true, 0, {}),
                                                            summary(u"lab"_s, u"Lab"_s, false, 1, u"Kitchen"_s)}));
        QTRY_VERIFY(view.item(u"room-unread-badge-lab"_s));
        QVERIFY(view.save(u"rail-light"_s));
        QQuickItem *avatar = view.item(u"room-rail-item-lab"_s);
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, view.centre(avatar));
        QTRY_COMPARE(view.scope().read(shellSelectedRoomInput), std::optional<QString>(u"lab"_s));
        view.scope().set(testRooms, RoomSummaryList::data({summary(u"own"_s, u"Mine"_s, true, 0, {}),
                                                            summary(u"lab"_s, u"Lab"_s, false, 0, u"Kitchen"_s)}));
        QTRY_VERIFY(!view.item(u"room-unread-badge-lab"_s));
    }

    // Checks that a right press does nothing on an owned room, while on a joined one it opens a
    // menu whose only entry leads to the leave confirmation.
    void roomMenu()
    {
        RoomsView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(testRooms, RoomSummaryList::data({summary(u"own"_s, u"Mine"_s, true, 0, {}),
                                                            summary(u"lab"_s, u"Lab"_s, false, 0, u"Kitchen"_s)}));
        QTRY_VERIFY(view.item(u"room-rail-item-lab"_s) && view.item(u"room-rail-item-own"_s));
        // Both rows laid out, one under the other: the rows arrive with a frame.
        QTRY_VERIFY(view.item(u"room-rail-item-lab"_s)->mapToScene(QPointF(0, 0)).y()
                    >= view.item(u"room-rail-item-own"_s)->mapToScene(QPointF(0, 56)).y());
        QTest::mouseClick(&view.window(), Qt::RightButton, {}, view.centre(view.item(u"room-rail-item-own"_s)));
        // Lets pending events run, so that a menu opened by the press would show up in the check
        // below. An empty kind means nothing is presented.
        QCoreApplication::processEvents();
        QCOMPARE(view.presenter()->kind(), QString());
        QTest::mouseClick(&view.window(), Qt::RightButton, {}, view.centre(view.item(u"room-rail-item-lab"_s)));
        QTRY_COMPARE(view.presenter()->kind(), u"menu"_s);
        QCOMPARE(view.presenter()->menuEntries().size(), 1);
        // Answers by the entry's key through the presenter, with no click on the popup. The menu's
        // answer is what brings up the confirmation.
        view.presenter()->answerMenu(u"delete"_s);
        QTRY_COMPARE(view.presenter()->kind(), u"confirm"_s);
        QCOMPARE(view.presenter()->title(), u"Leave shared group"_s);
        // The presenter's kind changes before the popup has finished opening, so the picture needs
        // this second wait.
        QTRY_VERIFY(opened(view.object(u"presentedConfirm"_s)));
        QVERIFY(view.save(u"leave-dialog"_s));
        // Declines, so the room is not left.
        view.presenter()->answerConfirm(false);
    }

    // A left press held past the long-press time opens the same menu as a right press, at the
    // row's top-left corner; on an owned room it does nothing.
    void longPressOpensTheRoomMenu()
    {
        RoomsView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(testRooms, RoomSummaryList::data({summary(u"own"_s, u"Mine"_s, true, 0, {}),
                                                            summary(u"lab"_s, u"Lab"_s, false, 0, u"Kitchen"_s)}));
        QTRY_VERIFY(view.item(u"room-rail-item-lab"_s) && view.item(u"room-rail-item-own"_s));
        // Both rows laid out, one under the other.
        QTRY_VERIFY(view.item(u"room-rail-item-lab"_s)->mapToScene(QPointF(0, 0)).y()
                    >= view.item(u"room-rail-item-own"_s)->mapToScene(QPointF(0, 56)).y());
        // Held until the row's handler says the press is a long one. (Test events carry made-up
        // times, so the release after it would count as a tap: what it selects is not checked.)
        const auto holdOn = [&](QQuickItem *row) {
            // The handler is no visual item, so it is searched for among the row's QObject
            // children. A missing one makes holdOn() return false.
            QObject *tap = row->findChild<QObject *>(u"railRowTap"_s);
            if (!tap)
                return false;
            // The spy has to exist before the press, or it could miss the signal. The button is
            // still down when holdOn() returns, and the caller releases it.
            QSignalSpy longPressed(tap, SIGNAL(longPressed()));
            QTest::mousePress(&view.window(), Qt::LeftButton, {}, view.centre(row));
            return longPressed.wait();
        };

        QQuickItem *own = view.item(u"room-rail-item-own"_s);
        QVERIFY(holdOn(own));
        QCOMPARE(view.presenter()->kind(), QString());
        // The button must come up again before the other row can be pressed.
        QTest::mouseRelease(&view.window(), Qt::LeftButton, {}, view.centre(own));

        QQuickItem *lab = view.item(u"room-rail-item-lab"_s);
        QVERIFY(holdOn(lab));
        QTRY_COMPARE(view.presenter()->kind(), u"menu"_s);
        QCOMPARE(view.presenter()->menuEntries().size(), 1);
        QCOMPARE(view.presenter()->menuEntries().first().toMap().value(u"key"_s).toString(), u"delete"_s);
        // The menu position is compared in scene coordinates, hence the mapping of the row's
        // corner.
        QCOMPARE(view.presenter()->menuPosition(), lab->mapToScene(QPointF(0, 0)));
        // The menu is already open here: it comes from holding, not from the release.
        QTest::mouseRelease(&view.window(), Qt::LeftButton, {}, view.centre(lab));
        view.presenter()->answerMenu(u"delete"_s);
        QTRY_COMPARE(view.presenter()->kind(), u"confirm"_s);
        QCOMPARE(view.presenter()->title(), u"Leave shared group"_s);
        view.presenter()->answerConfirm(false);
    }

    void joinDialogFromTheRail()
    {
        RoomsView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(testRooms, RoomSummaryList::data({}));
        QQuickItem *join = view.item(u"railJoinButton"_s);
        QTRY_VERIFY(shown(join));
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, view.centre(join));
        QTRY_VERIFY(opened(view.object(u"joinRoomDialog"_s)));
        // No scanner on this platform.
        QVERIFY(!shown(view.item(u"scanButton"_s)));
        // Enabled while the form waits for input, in contrast to the waiting state in
        // joinPickerAndWaiting().
        QVERIFY(view.item(u"endpointField"_s)->isEnabled());
        QVERIFY(view.save(u"join-form"_s));
        // Escape closes it.
        QTest::keyClick(&view.window(), Qt::Key_Escape);
        QTRY_VERIFY(!opened(view.object(u"joinRoomDialog"_s)));
    }

    // The picker of an owner with two rooms, then the wait for the owner's decision with the
    // controls disabled.
    void joinPickerAndWaiting()
    {
        RoomsView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        test::JoinHarness h;
        h.fake->rooms = {test::room(u"r1"_s, u"Lab"_s), test::room(u"r2"_s, u"Den"_s)};
        // Puts an unanswered decision in place, so the join stays in its waiting state until
        // complete() is called below.
        h.fake->decision.emplace();
        // The dialog is created directly so that it can be given the harness's model. Being
        // declared after view and h, it is destroyed before the engine and the model it uses.
        QQmlComponent component(&view.engine(), QUrl(u"qrc:/Varnesk/Rooms/JoinRoomDialog.qml"_s));
        std::unique_ptr<QObject> dialog(component.createWithInitialProperties(
            {{u"join"_s, QVariant::fromValue(h.model.get())}, {u"parent"_s, QVariant::fromValue(view.shell())}}));
        QVERIFY2(dialog, qPrintable(component.errorString()));
        QMetaObject::invokeMethod(dialog.get(), "open");
        QTRY_VERIFY(opened(dialog.get()));
        h.model->setEndpoint(u"192.168.1.8"_s);
        h.model->joinManually();
        QQuickItem *pick = nullptr;
        // The lookup is part of the polled condition, because the picker's row does not exist
        // until the rooms have arrived.
        QTRY_VERIFY((pick = view.item(u"pickRoom_r2"_s)) && pick->isVisible());
        QVERIFY(view.save(u"join-picker"_s));
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, view.centre(pick));
        QTRY_VERIFY(h.model->awaitingApproval());
        QTRY_VERIFY(shown(view.item(u"waitingText"_s)));
        for (const QString &name : {u"endpointField"_s, u"joinButton"_s, u"cancelButton"_s})
            QVERIFY2(!view.item(name)->isEnabled(), qPrintable(name));
        QVERIFY(view.save(u"join-waiting"_s));
        // The owner's answer ends the wait: the dialog closes by itself and the room is selected
        // exactly once.
        h.fake->decision->complete(u"r2"_s);
        QTRY_VERIFY(!opened(dialog.get()));
        QCOMPARE(h.selected, QStringList{u"r2"_s});
    }

    void emptyStateButtons()
    {
        RoomsView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(testNearby, AsyncValue<QList<Device>>::data(
                                         {device(u"K"_s, u"kitchen-pc"_s, u"192.168.1.7"_s, DeviceType::desktop),
                                          device(u"P"_s, u"Phone"_s, std::nullopt, DeviceType::mobile)}));
        QQuickItem *nearby = view.item(u"emptyNearbyButton"_s);
        QTRY_VERIFY(shown(nearby) && nearby->isEnabled());
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, view.centre(nearby));
        QTRY_VERIFY(opened(view.object(u"nearbyDevicesDialog"_s)));
        // The phone has no address and still gets a tile.
        QTRY_VERIFY(view.item(u"deviceTile_P"_s));
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, view.centre(view.item(u"deviceTile_K"_s)));
        // Clicking a tile selects the conversation under the device's fingerprint, and the tile
        // itself then reports being selected.
        QTRY_COMPARE(view.scope().read(selectedConversationInput), std::optional<QString>(u"K"_s));
        QTRY_VERIFY(view.item(u"deviceTile_K"_s)->property("selected").toBool());
        QVERIFY(view.save(u"nearby-devices"_s));
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, view.centre(view.item(u"joinButton"_s)));
        QTRY_VERIFY(opened(view.object(u"joinRoomDialog"_s)));
    }

    // The dialog outlives Escape and a press outside, and closes after Allow.
    void approvalDialog()
    {
        RoomsView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        RoomJoinRequestState request;
        request.requestId = u"q1"_s;
        request.roomName = u"Lab"_s;
        request.alias = u"Bee"_s;
        request.remoteAddress = u"192.168.1.9"_s;
        const auto controller = view.scope().notifier(roomJoinApprovalProvider);
        std::optional<RoomJoinDecision> decision;
        // The lambda captures nothing and takes everything as parameters. The lambda object is
        // gone after this statement, while a coroutine's parameters are kept in its frame until it
        // ends.
        auto waiting = [](std::shared_ptr<RoomJoinApprovalController> c, RoomJoinRequestState r,
                          std::optional<RoomJoinDecision> *out) -> QCoro::Task<void> {
            auto asking = c->requestApproval(std::move(r));
            *out = co_await std::move(asking);
        }(controller, request, &decision);
        // Runs the request without blocking the test, which has to go on and click the dialog that
        // the request opens.
        detached(std::move(waiting), testLog);
        QTRY_VERIFY(opened(view.object(u"roomJoinRequestDialog"_s)));
        QVERIFY(view.save(u"approval-dialog"_s));
        QTest::keyClick(&view.window(), Qt::Key_Escape);
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, QPoint(5, 5));
        // Gives a close caused by the key or the press a chance to happen before the dialog is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY(opened(view.object(u"roomJoinRequestDialog"_s)));
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, view.centre(view.item(u"allowButton"_s)));
        // decision stays empty until the coroutine resumes with the answer, so this also shows
        // that the request was still pending.
        QTRY_COMPARE(decision, std::optional<RoomJoinDecision>(RoomJoinDecision::approved));
        QTRY_VERIFY(!opened(view.object(u"roomJoinRequestDialog"_s)));
    }

    // Checks the code as a scanner would see it: the drawn dialog is grabbed, cropped to the code
    // and decoded, and the text must equal the invite URI.
    void inviteQrDecodes()
    {
        if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
            QSKIP("zbarimg is not installed (scripts/setup installs zbar-tools)");
        RoomsView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        const QString uri = GroupInvite::encodeJoinUri(u"192.168.1.20"_s, true, u"ABCDEF0123"_s, 53317, u"r1"_s);
        QQmlComponent component(&view.engine(), QUrl(u"qrc:/Varnesk/Rooms/RoomInviteDialog.qml"_s));
        std::unique_ptr<QObject> dialog(component.createWithInitialProperties(
            {{u"inviteUri"_s, uri}, {u"factText"_s, u"192.168.1.20:53317"_s}, {u"parent"_s, QVariant::fromValue(view.shell())}}));
        QVERIFY2(dialog, qPrintable(component.errorString()));
        QMetaObject::invokeMethod(dialog.get(), "open");
        QTRY_VERIFY(opened(dialog.get()));
        QQuickItem *qr = dialog->findChild<QQuickItem *>(u"inviteQr"_s);
        QVERIFY(qr);
        // The smallest QR code has 21 modules a side, so a count above 20 means a code has been
        // generated.
        QTRY_VERIFY(qr->property("moduleCount").toInt() > 20);
        // Grabbed here and not taken from save(), which writes nothing unless the screens
        // directory is set.
        const QImage shot = view.window().grabWindow();
        QVERIFY(view.save(u"invite-dialog"_s));
        const QRectF area = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height()));
        QTemporaryDir dir;
        const QString file = dir.filePath(u"qr.png"_s);
        // Keeps 8 pixels around the code, as readers need a light margin: an area of 200 by 200 at
        // (100, 100) is cut as 216 by 216 at (92, 92).
        QVERIFY(shot.copy(area.toRect().adjusted(-8, -8, 8, 8)).save(file));
        QProcess zbar;
        // With --raw the output is the bare text without the symbology prefix. Its line end is
        // trimmed before the comparison.
        zbar.start(u"zbarimg"_s, {u"--quiet"_s, u"--raw"_s, file});
        QVERIFY(zbar.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), uri);
    }

    void deviceList()
    {
        RoomsView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(testRooms, RoomSummaryList::data({summary(u"own"_s, u"Mine"_s, true, 0, {})}));
        view.scope().set(testNearby, AsyncValue<QList<Device>>::data(
                                         {device(u"B"_s, u"Bee"_s, u"192.168.1.9"_s, DeviceType::mobile)}));
        // Until the chat header opens it, the list is shown on its own.
        QQmlComponent component(&view.engine(), QUrl(u"qrc:/Varnesk/Rooms/RoomDeviceList.qml"_s));
        std::unique_ptr<QQuickItem> list(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(list, qPrintable(component.errorString()));
        // Placed in the window by hand and raised above the shell with z 10, so that it is drawn
        // and can be found by item().
        list->setParentItem(view.window().contentItem());
        list->setSize(QSizeF(260, 520));
        list->setZ(10);
        QObject *model = list->property("model").value<QObject *>();
        // testMembers has not been set yet, so choosing the room leaves the model loading.
        list->setProperty("roomId", u"own"_s);
        QTRY_VERIFY(model->property("loading").toBool());
        view.scope().set(testMembers, MemberRowList::data({{u"ME"_s, u"Desk"_s, true, MemberPresence::online},
                                                           {u"B"_s, u"Bee"_s, false, MemberPresence::online},
                                                           {u"C"_s, QString(), false, MemberPresence::offline}}));
        // Waits for the last row. Its member has an empty alias and is offline, but can be removed
        // like any other.
        QTRY_VERIFY(view.item(u"removeButton_C"_s));
        // The local device's row has the button too, only hidden.
        QVERIFY(!view.item(u"removeButton_ME"_s)->isVisible());
        QVERIFY(view.item(u"removeButton_B"_s)->isVisible());
        QVERIFY(view.save(u"device-list"_s, list.get()));
        // A removed member does not count as a row: with just this one left, the model is empty
        // and the placeholder shows.
        view.scope().set(testMembers, MemberRowList::data({{u"B"_s, u"Bee"_s, false, MemberPresence::removed}}));
        QTRY_VERIFY(model->property("empty").toBool());
        QVERIFY(view.item(u"membersEmpty"_s)->isVisible());
    }

    // With 1 and 2 unread, summary() makes lab's owner offline and den's online, so the rail holds
    // both states.
    void railDark()
    {
        RoomsView view(true);
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(testRooms, RoomSummaryList::data({summary(u"own"_s, u"Mine"_s, true, 0, {}),
                                                            summary(u"lab"_s, u"Lab"_s, false, 1, u"Kitchen"_s),
                                                            summary(u"den"_s, u"Den"_s, false, 2, u"😀 Team"_s)}));
        QTRY_VERIFY(view.item(u"room-unread-badge-den"_s));
        // Searches below lab's own row, so another row's avatar cannot be picked up.
        QQuickItem *avatar = findItem(view.item(u"room-rail-item-lab"_s), u"avatar"_s);
        // The expected colour depends on the room id and the dark flag. It is polled because the
        // theme blends its colours in.
        QTRY_COMPARE(avatar->property("color").value<QColor>(), roomAvatarColor(u"lab"_s, true));
        QVERIFY(view.save(u"rail-dark"_s));
    }
};

QTEST_MAIN(TestRoomsQml)
#include "tst_roomsqml.moc"
