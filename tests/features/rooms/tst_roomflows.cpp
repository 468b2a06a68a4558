/*
 * Runs the room flows for joining, leaving, removing a member, refreshing and approving a join
 * request, and checks the requests, stored rows, toasts and selections they leave behind. Join
 * tests use ServiceJoin, which goes through the real member service to a scripted owner, or
 * JoinHarness, which answers from memory. Most flows are awaited to their end; where a state in
 * the middle matters, a Completer holds the flow there until the test releases it.
 */
#include "core/group/grouphttpclient.h"
#include "core/memberfixture.h"
#include "features/rooms/fakeroomactions.h"
#include "features/rooms/joinfixture.h"
#include "features/rooms/joinroomviewmodel.h"
#include "features/rooms/roomdevicelistmodel.h"
#include "features/rooms/roomflows.h"
#include "features/rooms/roomjoinrequestviewmodel.h"
#include "features/rooms/scoperoomjoining.h"
#include "framework/async/completer.h"
#include "framework/errors.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "providers/discoveryproviders.h"
#include "providers/grouproomproviders.h"
#include "support/awaitresult.h"
#include "support/scripteddialogpresenter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

const QString joined = u"Joined the shared group"_s;

// Answers each confirmation only when the test says so, so what happens while it is open can
// be seen.
class GatedPresenter : public ScriptedDialogPresenter
{
public:
    explicit GatedPresenter(bool confirm) : ScriptedDialogPresenter({confirm}) {}

    // The base class records the request and picks the answer first, and only then does the gate
    // hold the answer back. A test can therefore count the open confirmation before it calls
    // answer().
    QCoro::Task<bool> confirm(ConfirmRequest request) override
    {
        auto answering = ScriptedDialogPresenter::confirm(std::move(request));
        const bool yes = co_await std::move(answering);
        co_await m_gate.future();
        // Raised only after the gate has opened, so a test that waits for 1 knows the answer has
        // been let through.
        ++answered;
        co_return yes;
    }
    void answer() { m_gate.complete(); }
    int answered = 0;

private:
    Completer<void> m_gate;
};

// Logs the answers in call order as "allow ID" and "decline ID" and sends nothing.
class RecordedJoinAnswers : public IJoinRequestAnswers
{
public:
    void approve(const QString &requestId) override { answers.append(u"allow "_s + requestId); }
    void decline(const QString &requestId) override { answers.append(u"decline "_s + requestId); }
    QStringList answers;
};

const QString roomA = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
const QString roomB = u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s;

// Counts the joins that came back, whatever the dialog does with them.
QCoro::Task<QString> counted(QCoro::Task<QString> joining, int *answered)
{
    // A join that throws leaves here before the increment, so only successful joins are counted.
    const QString joinedId = co_await std::move(joining);
    ++*answered;
    co_return joinedId;
}

// The scope's joining, with the joins that came back counted and the selections recorded.
class CountedJoining : public ScopeRoomJoining
{
public:
    using ScopeRoomJoining::ScopeRoomJoining;
    QCoro::Task<QString> join(Device owner, std::optional<QString> roomId) override
    {
        // The coroutine keeps a pointer to answered, so this object must outlive a join that is
        // still under way.
        return counted(ScopeRoomJoining::join(std::move(owner), std::move(roomId)), &answered);
    }
    // The base class is not called, so the choice is only logged.
    void selectRoom(QString roomId) override { selected.append(roomId); }
    QStringList selected;
    int answered = 0;
};

// The join dialog wired to the real member service of a device with its own store, joining a
// scripted owner on 127.0.0.1 that the nearby list shows; toasts and selections recorded.
struct ServiceJoin
{
    // With supportsRooms false the capabilities route gets no answer, and the join must then stop
    // before the rooms are listed.
    explicit ServiceJoin(bool supportsRooms = true)
        : scope({groupMemberServiceProvider.overrideWithValue(member.service),
                 nearbyDevicesProvider.overrideWithValue(AsyncValue<QList<Device>>::data({ownerDevice(owner)}))})
    {
        MemberFixture::serveRoom(owner);
        if (supportsRooms)
            owner.answerJson("GET", ownerroute::capabilities, 200, Json{{"groupProtocolVersion", 1}, {"supportsRooms", true}});
        // Starts from the environment built for the scope and swaps only the joining and the toast
        // center for the recording ones.
        JoinRoomEnvironment env = joinEnvironment(scope, nullptr);
        env.rooms = joining;
        env.toasts = &toastArea.center;
        model = std::make_unique<JoinRoomViewModel>(std::move(env), locale);
    }

    QString endpoint() const { return u"127.0.0.1:"_s + QString::number(owner.port()); }
    // The path is spelled out by hand, so a change in how the client builds the route makes the
    // comparison fail.
    QByteArray joinPath(const QString &roomId) const
    {
        return "/api/kelmarin/v1/rooms/" + roomId.toLatin1() + "/join";
    }
    // The rooms the owner lists.
    void offer(const QStringList &ids)
    {
        Json rooms = Json::array();
        // joinAnswer builds a whole join response; the list needs only the "room" object inside
        // it.
        for (const QString &id : ids)
            rooms.push_back(joinAnswer(id, owner.fingerprint(), 0)["room"]);
        owner.answerJson("GET", ownerroute::rooms, 200, rooms);
    }
    // The columns of a row are joined with a bar, so a stored room reads as its ID followed by
    // "|Team|member".
    QStringList storedRooms() const
    {
        return member.rows("SELECT room_id, name, local_role FROM rooms", {"room_id", "name", "local_role"});
    }

    // The order of these members matters. The scope is built from owner and member, and joining
    // from the scope, so each must follow what it uses. The model comes last and is destroyed
    // first, before the toast center it points to.
    FakeOwner owner{1};
    MemberFixture member;
    ProviderContainer scope;
    std::shared_ptr<CountedJoining> joining = std::make_shared<CountedJoining>(scope);
    test::ShownToasts toastArea;
    const QStringList &toasts = toastArea.shown;
    const QStringList &selected = joining->selected;
    const int &answered = joining->answered;
    LocaleSettings locale;
    std::unique_ptr<JoinRoomViewModel> model;
};

} // namespace

// A slot whose name ends in _data supplies the rows for the slot without that ending. Qt Test runs
// the latter once per row, and QFETCH reads the columns by name, so both sides must agree on names
// and types.
class TestRoomFlows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A single listed room needs no choice: one press sends the join, stores the room, selects it,
    // shows the toast and asks for the close once.
    void joinWithOneRoomSkipsThePicker()
    {
        ServiceJoin h;
        h.offer({roomA});
        h.owner.answerJson("POST", ownerroute::defaultRoom, 200, joinAnswer(roomA, h.owner.fingerprint(), 4)["room"]);
        h.owner.answerJson("POST", ownerroute::join, 200, joinAnswer(roomA, h.owner.fingerprint(), 4));
        QSignalSpy closed(h.model.get(), &JoinRoomViewModel::closeRequested);
        // The spaces around the address must be trimmed before use, or the owner would not be
        // reached.
        h.model->setEndpoint(u" "_s + h.endpoint() + u" "_s);
        test::awaitResult(h.model->joinManuallyTask());
        QCOMPARE(h.owner.requests("POST", ownerroute::join).size(), 1);
        QCOMPARE(h.owner.requests("POST", ownerroute::join).first().path, h.joinPath(roomA));
        QCOMPARE(h.storedRooms(), QStringList{roomA + u"|Team|member"_s});
        QCOMPARE(h.selected, QStringList{roomA});
        QCOMPARE(h.toasts, QStringList{joined});
        QCOMPARE(closed.size(), 1);
    }

    // With two rooms the first task ends at the open picker, no longer busy and with no join sent.
    // Picking a room starts a second task, which joins exactly that ID.
    void twoRoomsShowThePicker()
    {
        ServiceJoin h;
        h.offer({roomA, roomB});
        h.owner.answerJson("POST", ownerroute::join, 200, joinAnswer(roomB, h.owner.fingerprint(), 0));
        h.model->setEndpoint(h.endpoint());
        test::awaitResult(h.model->joinManuallyTask());
        QVERIFY(h.model->showPicker());
        QVERIFY(!h.model->busy());
        QCOMPARE(h.model->rooms().size(), 2);
        QVERIFY(h.owner.requests("POST", ownerroute::join).isEmpty());
        // The default room must not be asked for either, since that would settle the choice before
        // the user has made it.
        QVERIFY(h.owner.requests("POST", ownerroute::defaultRoom).isEmpty());
        test::awaitResult(h.model->pickRoomTask(roomB));
        QCOMPARE(h.owner.requests("POST", ownerroute::join).size(), 1);
        QCOMPARE(h.owner.requests("POST", ownerroute::join).first().path, h.joinPath(roomB));
        QVERIFY(!h.model->showPicker());
        QCOMPARE(h.selected, QStringList{roomB});
        QCOMPARE(h.storedRooms(), QStringList{roomB + u"|Team|member"_s});
    }

    // Each row pairs a status from the owner with its own toast. The body is the same in all of
    // them, so the differing texts can only come from the status.
    void refusalsToastAndKeepTheForm_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("toast");
        QTest::newRow("declined") << 403 << u"The group owner declined your join request."_s;
        QTest::newRow("timed out") << 408 << u"The group owner did not respond in time."_s;
        QTest::newRow("busy") << 409 << u"The group owner is handling another join request. Try again shortly."_s;
    }
    void refusalsToastAndKeepTheForm()
    {
        QFETCH(int, status);
        QFETCH(QString, toast);
        ServiceJoin h;
        h.offer({roomA});
        h.owner.answerJson("POST", ownerroute::defaultRoom, 200, joinAnswer(roomA, h.owner.fingerprint(), 4)["room"]);
        h.owner.answer("POST", ownerroute::join, status, R"({"message":"no"})");
        QSignalSpy closed(h.model.get(), &JoinRoomViewModel::closeRequested);
        h.model->setEndpoint(h.endpoint());
        test::awaitResult(h.model->joinManuallyTask());
        QCOMPARE(h.toasts, QStringList{toast});
        // With all three flags down the form can be used again, and the address is still there for
        // another try.
        QVERIFY(!h.model->busy() && !h.model->awaitingApproval() && !h.model->showPicker());
        QCOMPARE(h.model->endpoint(), h.endpoint());
        QCOMPARE(closed.size(), 0);
        QVERIFY(h.selected.isEmpty());
        QVERIFY(h.storedRooms().isEmpty());
    }

    // An owner that offers no rooms (its capabilities are not found).
    void ownerWithoutRooms()
    {
        ServiceJoin h(false);
        h.model->setEndpoint(h.endpoint());
        test::awaitResult(h.model->joinManuallyTask());
        QCOMPARE(h.toasts, QStringList{u"Could not join: Bad state: Owner Owner does not support group chat"_s});
        // The flow fails on the capabilities, so neither the listing nor the join may reach the
        // owner.
        QVERIFY(h.owner.requests("GET", ownerroute::rooms).isEmpty());
        QVERIFY(h.owner.requests("POST", ownerroute::join).isEmpty());
    }

    void spacesSendNothing()
    {
        ServiceJoin h;
        // Three spaces trim to an empty address. The flow must stop at that point, so the owner
        // sees no request of any kind, not even the one for its capabilities.
        h.model->setEndpoint(u"   "_s);
        test::awaitResult(h.model->joinManuallyTask());
        QCOMPARE(h.toasts, QStringList{u"Enter the owner device IP address."_s});
        QVERIFY(h.owner.requests().isEmpty());
    }

    // Pending: busy and awaiting drive the controls; a dialog closed meanwhile selects nothing
    // and shows nothing when the owner finally answers, though the room is joined.
    void closedWhileWaiting()
    {
        ServiceJoin h;
        h.offer({roomA});
        h.owner.answerJson("POST", ownerroute::defaultRoom, 200, joinAnswer(roomA, h.owner.fingerprint(), 4)["room"]);
        Completer<void> decision;
        const Json answer = joinAnswer(roomA, h.owner.fingerprint(), 4);
        // Holds the HTTP response back until decision completes, which keeps the dialog waiting
        // for as long as the test needs.
        h.owner.handle("POST", ownerroute::join,
                       [&decision, answer](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
                           auto deciding = decision.future();
                           co_await std::move(deciding);
                           auto answering = request.respondJson(200, answer);
                           co_await std::move(answering);
                       });
        h.model->setEndpoint(h.endpoint());
        // Started without awaiting it: the owner answers only after decision completes further
        // down, so waiting for the end here would never return.
        h.model->joinManually();
        QTRY_VERIFY(h.model->awaitingApproval());
        // The flag in the dialog and the arrival at the owner are separate events, so each is
        // polled for.
        QTRY_COMPARE(h.owner.requests("POST", ownerroute::join).size(), 1);
        QVERIFY(h.model->busy());
        // A second press while pending does nothing.
        h.model->joinManually();
        // Must come before the answer is released, so that the flow resumes in a dialog that is
        // already closed.
        h.model->dismiss();
        decision.complete();
        // The dialog's flow goes on at once after the answer reaches it.
        QTRY_COMPARE(h.answered, 1);
        // Still 1 after the first join has finished, so the second press was dropped and not
        // merely delayed.
        QCOMPARE(h.owner.requests("POST", ownerroute::join).size(), 1);
        QCOMPARE(h.storedRooms(), QStringList{roomA + u"|Team|member"_s});
        QVERIFY(h.selected.isEmpty());
        QVERIFY(h.toasts.isEmpty());
    }

    void scannedInvites_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("ownerFingerprint");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<int>("joins");
        QTest::addColumn<int>("listings");
        const QString invite = u"kelmarin://join/v1?host=192.168.1.8&port=53317&https=1&ownerPeerId=ab12cd&roomId=r9"_s;
        QTest::newRow("room named: joined directly; fingerprint case ignored")
            << invite << u"AB12CD"_s << QStringList{joined} << 1 << 0;
        // The owner is resolved before its fingerprint can be compared, but the mismatch must stop
        // the flow before a join is sent.
        QTest::newRow("another owner")
            << invite << u"FF0000"_s
            << QStringList{u"Could not join: Bad state: The group owner's identity does not match the QR code."_s} << 0
            << 0;
        QTest::newRow("not an invite") << u"https://example.org"_s << u"AB12CD"_s
                                       << QStringList{u"This is not a valid Varnesk shared group QR code"_s} << 0 << 0;
    }
    void scannedInvites()
    {
        QFETCH(QString, code);
        QFETCH(QString, ownerFingerprint);
        QFETCH(QStringList, toasts);
        QFETCH(int, joins);
        QFETCH(int, listings);
        auto scanner = std::make_shared<ScriptedScanner>(ScannedCode{code});
        JoinHarness h(scanner);
        // Replaces the fingerprint set by the harness. This must happen before the scan, because
        // fakeResolve returns the owner as it stands at that time.
        h.fake->owner.fingerprint = ownerFingerprint;
        QVERIFY(h.model->scannerOffered());
        test::awaitResult(h.model->scanAndJoinTask());
        QCOMPARE(h.toasts, toasts);
        QCOMPARE(h.fake->joins.size(), joins);
        QCOMPARE(h.fake->listings, listings);
        QCOMPARE(scanner->opened.size(), 1);
        QCOMPARE(scanner->opened[0].flashOnLabel, u"Turn flash on"_s);
        // Checked only for rows that join: the code that is no invite gives no endpoint to
        // resolve.
        if (joins)
            QCOMPARE(h.fake->resolved, QStringList{u"https://192.168.1.8:53317"_s});
    }

    void scannerOutcomes()
    {
        // A cancelled scan is the user's choice and shows nothing. A failed one shows the reason
        // with a hint to type the address, and no owner is contacted in that case.
        JoinHarness cancelled(std::make_shared<ScriptedScanner>(ScanCancelled{}));
        test::awaitResult(cancelled.model->scanAndJoinTask());
        QVERIFY(cancelled.toasts.isEmpty());
        JoinHarness failed(std::make_shared<ScriptedScanner>(ScanFailed{u"no camera"_s}));
        test::awaitResult(failed.model->scanAndJoinTask());
        QCOMPARE(failed.toasts, QStringList{u"Camera unavailable: no camera\nGo back and enter the owner IP manually instead."_s});
        QVERIFY(failed.fake->resolved.isEmpty());
    }

    // The flow leaves room b in each row. If b was selected, the selection moves to a; if a was
    // selected, it stays untouched. A refused leave must not move the selection, even though b is
    // selected and the user confirmed.
    void leaveFlow_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("selectedBefore");
        QTest::addColumn<QStringList>("selections");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("cancelled") << false << false << u"b"_s << QStringList() << QStringList();
        QTest::newRow("selected room left") << true << false << u"b"_s << QStringList{u"a"_s}
                                            << QStringList{u"Left the shared group"_s};
        QTest::newRow("other room selected") << true << false << u"a"_s << QStringList()
                                             << QStringList{u"Left the shared group"_s};
        QTest::newRow("refused") << true << true << u"b"_s << QStringList()
                                 << QStringList{u"Failed to leave shared group: Bad state: The room owner cannot leave before transferring ownership"_s};
    }
    void leaveFlow()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, fails);
        QFETCH(QString, selectedBefore);
        QFETCH(QStringList, selections);
        QFETCH(QStringList, toasts);
        auto presenter = std::make_shared<test::ScriptedDialogPresenter>(QList<test::ScriptedDialogPresenter::Answer>{confirm});
        auto rooms = std::make_shared<test::FakeRoomActions>();
        if (fails)
            rooms->failure = u"The room owner cannot leave before transferring ownership"_s;
        rooms->selected = selectedBefore;
        // The fake does not drop b from this list after the leave, so the flow itself has to pass
        // over the room it has just left to arrive at a.
        rooms->ids = QStringList{u"b"_s, u"a"_s, u"c"_s};
        test::ShownToasts toastArea;
        RoomFlowEnvironment env;
        env.presenter = presenter;
        env.rooms = rooms;
        env.toasts = &toastArea.center;
        LocaleSettings locale;
        test::awaitResult(leaveRoomFlow(env, locale.translations(), u"b"_s, [] { return true; }));
        QCOMPARE(presenter->confirms.size(), 1);
        QCOMPARE(presenter->confirms[0].confirmLabel, u"Confirm leave"_s);
        QVERIFY(presenter->confirms[0].destructive);
        // A refused leave counts as a call too, since the fake logs it before it throws.
        QCOMPARE(rooms->calls.size(), confirm ? 1 : 0);
        QStringList selected;
        // A cleared selection would show up as "-", so it cannot be mistaken for no selection at
        // all.
        for (const std::optional<QString> &id : std::as_const(rooms->selections))
            selected.append(id.value_or(u"-"_s));
        QCOMPARE(selected, selections);
        QCOMPARE(toastArea.shown, toasts);
    }

    void removeFlow_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("cancelled") << false << false << QStringList();
        QTest::newRow("confirmed") << true << false << QStringList{u"Member removed"_s};
        QTest::newRow("refused") << true << true
                                 << QStringList{u"Could not remove member: Bad state: Only the active room owner can remove members"_s};
    }
    void removeFlow()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, refused);
        QFETCH(QStringList, toasts);
        // The gate keeps the confirmation open, which gives the test time to look at the tile and
        // to press it again.
        auto presenter = std::make_shared<GatedPresenter>(confirm);
        LocaleSettings locale;
        RoomDeviceListModel model;
        // Checks the model's signals and indexes on each change and reports an inconsistency as a
        // test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Filled from inside the removal, so it shows whether the flag was up during the call. It
        // stays empty when the user cancels, because the removal never starts.
        QList<bool> flagWhileRemoving;
        auto rooms = std::make_shared<test::FakeRoomActions>();
        rooms->started = [&] {
            flagWhileRemoving.append(model.data(model.index(1), RoomDeviceListModel::RemovingRole).toBool());
        };
        if (refused)
            rooms->failure = u"Only the active room owner can remove members"_s;
        test::ShownToasts toastArea;
        const QStringList &removed = rooms->calls;
        const QStringList &shown = toastArea.shown;
        RoomFlowEnvironment env;
        env.presenter = presenter;
        env.rooms = rooms;
        env.toasts = &toastArea.center;
        model.setEnvironment(env, locale);
        model.setRoomId(u"r1"_s);
        // B has an empty name, so the confirmation must call it "Unknown device". The owner takes
        // row 0 and B row 1, which the index lookups rely on.
        model.update(AsyncValue<QList<MemberRow>>::data({{u"O"_s, u"Owner"_s, true, MemberPresence::online},
                                                         {u"B"_s, QString(), false, MemberPresence::offline}}),
                     true, {});
        QCOMPARE(model.rowCount(), 2);
        // The task runs at once as far as the gate and stops there, so the checks below see the
        // state during the confirmation.
        auto task = model.removeTask(u"B"_s);
        // The flag is set from the press, while the confirmation is still open.
        QCOMPARE(presenter->confirms.size(), 1);
        QVERIFY(model.data(model.index(1), RoomDeviceListModel::RemovingRole).toBool());
        QVERIFY(!model.data(model.index(0), RoomDeviceListModel::RemovingRole).toBool());
        // A second press on the same tile starts no second flow.
        test::awaitResult(model.removeTask(u"B"_s));
        // Still 1 with the gate shut, so the second task ended by itself without asking.
        QCOMPARE(presenter->confirms.size(), 1);
        presenter->answer();
        test::awaitResult(std::move(task));
        // The flag must come down whichever way the flow ends: cancelled, confirmed or refused.
        QVERIFY(!model.data(model.index(1), RoomDeviceListModel::RemovingRole).toBool());
        QCOMPARE(presenter->confirms[0].message, u"Remove “Unknown device” from this shared group?"_s);
        QCOMPARE(presenter->confirms[0].confirmLabel, u"Remove"_s);
        QVERIFY(presenter->confirms[0].destructive);
        QCOMPARE(removed, confirm ? QStringList{u"remove r1/B"_s} : QStringList());
        QCOMPARE(flagWhileRemoving, confirm ? QList<bool>{true} : QList<bool>());
        QCOMPARE(shown, toasts);
    }

    // The list closed while the removal runs: the removal completes, no toast.
    void removeAfterTheListClosed()
    {
        auto presenter = std::make_shared<GatedPresenter>(true);
        LocaleSettings locale;
        // Held by pointer so that the test can destroy the model in the middle of the flow.
        auto model = std::make_unique<RoomDeviceListModel>();
        Completer<void> removal;
        auto rooms = std::make_shared<test::FakeRoomActions>();
        // Stops the removal after the fake has logged it and before it ends, which is the gap in
        // which the list is closed.
        rooms->gate = &removal;
        test::ShownToasts toastArea;
        RoomFlowEnvironment env;
        env.presenter = presenter;
        env.rooms = rooms;
        env.toasts = &toastArea.center;
        model->setEnvironment(env, locale);
        model->setRoomId(u"r1"_s);
        model->update(AsyncValue<QList<MemberRow>>::data({{u"O"_s, u"Owner"_s, true, MemberPresence::online},
                                                          {u"B"_s, u"Bee"_s, false, MemberPresence::online}}),
                      true, {});
        auto task = model->removeTask(u"B"_s);
        presenter->answer();
        // The answer must be through before the model goes, or the list would close during the
        // confirmation and not during the removal.
        QTRY_COMPARE(presenter->answered, 1);
        // From here the flow runs on without its model, so removeTask must not touch the model
        // after the removal returns.
        model.reset();
        removal.complete();
        test::awaitResult(std::move(task));
        QCOMPARE(rooms->calls, QStringList{u"remove r1/B"_s});
        QVERIFY(toastArea.shown.isEmpty());
    }

    // The refresh and the minimum spin start together; the spin ends only when both have,
    // whichever ends first. A failed refresh ends it the same way and is passed on.
    void refreshSpinsAtLeastTheMinimum_data()
    {
        QTest::addColumn<bool>("refreshEndsFirst");
        QTest::addColumn<bool>("fails");
        // Both orders are run with both results. When the refresh fails first, its error has to
        // wait for the minimum; when it fails last, the minimum is already over.
        QTest::newRow("refresh first") << true << false;
        QTest::newRow("minimum first") << false << false;
        QTest::newRow("refresh fails first") << true << true;
        QTest::newRow("refresh fails last") << false << true;
    }
    void refreshSpinsAtLeastTheMinimum()
    {
        QFETCH(bool, refreshEndsFirst);
        QFETCH(bool, fails);
        // These two stand for the end of the refresh and the end of the delay, so the test sets
        // their order itself and no real time has to pass.
        Completer<void> refreshed;
        Completer<void> slept;
        QStringList events;
        auto rooms = std::make_shared<test::FakeRoomActions>();
        rooms->started = [&] { events.append(rooms->calls.last()); };
        rooms->gate = &refreshed;
        rooms->ended = [&] { events.append(u"refresh ended"_s); };
        if (fails)
            rooms->failure = u"offline"_s;
        RoomFlowEnvironment env;
        env.rooms = rooms;
        // Takes the place of the real delay: the requested length is logged and the end is left to
        // slept. A coroutine lambda reads its captures through the closure, so the closure must
        // outlive the wait.
        env.sleep = [&](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            events.append(u"sleep "_s + QString::number(wait.count()));
            co_await slept.future();
            events.append(u"sleep ended"_s);
        };
        LocaleSettings locale;
        RoomDeviceListModel model;
        model.setEnvironment(env, locale);
        model.setRoomId(u"r1"_s);
        std::exception_ptr failure;
        bool ended = false;
        // This lambda is a temporary that is gone after the statement, so the coroutine gets all
        // it needs as parameters, which live in its own frame. It stores the error for the test to
        // inspect once done is set.
        auto running = [](QCoro::Task<void> t, std::exception_ptr *e, bool *done) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                *e = std::current_exception();
            }
            *done = true;
        }(model.refreshTask(), &failure, &ended);
        // Both are under way before either has ended.
        QCOMPARE(events, (QStringList{u"refresh r1"_s, u"sleep 500"_s}));
        QVERIFY(model.refreshing());
        // A press while it spins starts nothing.
        test::awaitResult(model.refreshTask());
        // Still only the two start entries, so the second press began neither a refresh nor a
        // delay.
        QCOMPARE(events.size(), 2);
        (refreshEndsFirst ? refreshed : slept).complete();
        // The fake runs its ended hook before it throws, so a failing refresh logs "refresh ended"
        // as well and one check serves all the rows.
        const QString first = refreshEndsFirst ? u"refresh ended"_s : u"sleep ended"_s;
        QTRY_COMPARE(events.size(), 3);
        QCOMPARE(events.last(), first);
        // One has ended; the spin goes on until the other has.
        QVERIFY(model.refreshing());
        // This also covers a refresh that failed first: its error is held back until the delay is
        // over.
        QVERIFY(!ended);
        (refreshEndsFirst ? slept : refreshed).complete();
        QTRY_VERIFY(ended);
        QVERIFY(!model.refreshing());
        QCOMPARE(static_cast<bool>(failure), fails);
        if (failure)
            QCOMPARE(errorText(failure), u"Bad state: offline"_s);
        // Two starts and two ends make 4, so nothing ran twice.
        QCOMPARE(events.size(), 4);
        Q_UNUSED(running);
    }

    // Updates must reach the view as row changes and not as a reset, which would make a view drop
    // its selection and scroll position.
    void memberModelRowByRow()
    {
        LocaleSettings locale;
        RoomDeviceListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        using L = AsyncValue<QList<MemberRow>>;
        model.update(L::loading(), false, {});
        QVERIFY(model.loading());
        const MemberRow owner{u"O"_s, u"Owner"_s, true, MemberPresence::online};
        const MemberRow a{u"A"_s, u"Ann"_s, false, MemberPresence::online};
        const MemberRow b{u"B"_s, u"Bee"_s, false, MemberPresence::offline};
        model.update(L::data({a, owner, b}), false, {});
        // The spies are attached after the first rows are in, so filling the model is not counted.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The owner was passed second, after Ann, but has to come out at row 0.
        QCOMPARE(model.data(model.index(0), RoomDeviceListModel::PeerIdRole).toString(), u"O"_s);
        MemberRow gone = a;
        gone.status = MemberPresence::removed;
        MemberRow away = b;
        away.status = MemberPresence::online;
        model.update(L::data({gone, owner, away}), false, {});
        // Three members go in and two rows remain, since a removed member is not shown. Ann's row
        // goes in one removal, and the single data change is Bee going from offline to online.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(reset.size(), 0);
        model.update(L::data({gone}), false, {});
        // The list passed in still has one member, so empty must be judged by the rows shown and
        // not by the input.
        QVERIFY(model.empty());
        model.update(L::error(std::make_exception_ptr(StateError(u"closed"_s))), false, {});
        // This model was given no locale through setEnvironment, and its text is then Chinese. The
        // tests that pass a LocaleSettings see English.
        QCOMPARE(model.errorText(), u"加载设备失败: Bad state: closed"_s);
    }

    void approvalClosesAfterTheRequestEnds()
    {
        LocaleSettings locale;
        RoomJoinRequestState request;
        request.requestId = u"q1"_s;
        // A name made only of spaces counts as missing, so the message says "Unknown device".
        request.alias = u"  "_s;
        request.roomName = u"Lab"_s;
        request.remoteAddress = u"192.168.1.9"_s;
        auto recorded = std::make_shared<RecordedJoinAnswers>();
        const QStringList &answers = recorded->answers;
        RoomJoinRequestViewModel model(request, recorded, locale);
        QCOMPARE(model.message(), u"Unknown device wants to join “Lab”."_s);
        QCOMPARE(model.addressText(), u"Device address: 192.168.1.9"_s);
        QSignalSpy closing(&model, &RoomJoinRequestViewModel::closeRequested);
        // Each press is passed on as it comes, so a decline after an allow still reaches the
        // recorder.
        model.allow();
        model.decline();
        QCOMPARE(answers, (QStringList{u"allow q1"_s, u"decline q1"_s}));
        // Answering alone closes nothing; the pending request's end does, one turn later.
        model.pendingChanged(u"q1"_s);
        // An empty value means that no request is pending any more, which ends q1. The call before
        // it still named q1 and so changed nothing.
        model.pendingChanged(std::nullopt);
        QCOMPARE(closing.size(), 0);
        // Runs the event loop until the signal arrives. The check for 0 has to come first, as it
        // shows that the close is not requested inside the call itself.
        QVERIFY(closing.wait());
        // Another request after the end must not ask for a second close. Events are processed
        // before the last check, so that a queued request would be counted.
        model.pendingChanged(u"q2"_s);
        QCoreApplication::processEvents();
        QCOMPARE(closing.size(), 1);
    }
};

// Starts a QCoreApplication only, so the tests here have an event loop but cannot create windows
// or widgets.
QTEST_GUILESS_MAIN(TestRoomFlows)
#include "tst_roomflows.moc"
