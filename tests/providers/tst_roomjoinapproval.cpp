/*
 * Checks how requests to join a room are decided: one is pending at a time, a repeat shares its
 * outcome, another room is turned away as busy, and a timeout or disposal settles what is left.
 * Each request runs through decide(), which stores the result in an optional the test polls, while
 * roomJoinApprovalProvider shows the pending request.
 */
#include "providers/grouproomproviders.h"
#include "support/awaitresult.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Only id, room and peer vary, as the tests tell a repeat from a competing request by them.
RoomJoinRequestState request(const QString &id, const QString &room, const QString &peer)
{
    return RoomJoinRequestState{id, room, u"Room"_s, peer, u"Alias"_s, u"10.0.0.2"_s};
}

// Records the decision a request gets.
QCoro::Task<void> decide(QCoro::Task<RoomJoinDecision> task, std::optional<RoomJoinDecision> *out)
{
    *out = co_await std::move(task);
}

} // namespace

class TestRoomJoinApproval : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneRequestAtATime()
    {
        ProviderContainer container;
        auto controller = container.notifier(roomJoinApprovalProvider);
        std::optional<RoomJoinDecision> first, repeat, other;
        // Tasks start running at once, so request 1 is already pending when 2 and 3 are made.
        // Request 2 has the same room and peer and joins it; 3 names another room.
        auto a = decide(controller->requestApproval(request(u"1"_s, u"r"_s, u"p"_s)), &first);
        auto b = decide(controller->requestApproval(request(u"2"_s, u"r"_s, u"p"_s)), &repeat);
        auto c = decide(controller->requestApproval(request(u"3"_s, u"other"_s, u"p"_s)), &other);
        QTRY_VERIFY(other == RoomJoinDecision::busy);
        QCOMPARE(container.read(roomJoinApprovalProvider)->requestId, u"1"_s);
        // The repeat's id never became the pending one, so approving it changes nothing.
        controller->approve(u"2"_s);
        QCOMPARE(container.read(roomJoinApprovalProvider)->requestId, u"1"_s);
        controller->approve(u"1"_s);
        QTRY_VERIFY(first == RoomJoinDecision::approved);
        QTRY_VERIFY(repeat == RoomJoinDecision::approved);
        QVERIFY(!container.read(roomJoinApprovalProvider));
        QCOMPARE(toString(RoomJoinDecision::timedOut), u"RoomJoinDecision.timedOut"_s);
    }

    void timeOutThenANewRequest()
    {
        ProviderContainer container;
        auto controller = container.notifier(roomJoinApprovalProvider);
        std::optional<RoomJoinDecision> late, next;
        auto a = decide(controller->requestApproval(request(u"1"_s, u"r"_s, u"p"_s), std::chrono::milliseconds(1)), &late);
        QTRY_VERIFY(late == RoomJoinDecision::timedOut);
        QVERIFY(!container.read(roomJoinApprovalProvider));
        // A late approval of an expired id must neither fail nor affect the request that follows.
        controller->approve(u"1"_s);
        auto b = decide(controller->requestApproval(request(u"2"_s, u"r"_s, u"p"_s)), &next);
        QCOMPARE(container.read(roomJoinApprovalProvider)->requestId, u"2"_s);
        controller->decline(u"2"_s);
        QTRY_VERIFY(next == RoomJoinDecision::declined);
    }

    void disposalDeclines()
    {
        auto container = std::make_unique<ProviderContainer>();
        std::optional<RoomJoinDecision> decision;
        auto a = decide(container->notifier(roomJoinApprovalProvider)->requestApproval(request(u"1"_s, u"r"_s, u"p"_s)),
                        &decision);
        // Destroys the controller while the request is pending; its waiter must still get an
        // answer.
        container.reset();
        QTRY_VERIFY(decision == RoomJoinDecision::declined);
    }
};

QTEST_GUILESS_MAIN(TestRoomJoinApproval)
#include "tst_roomjoinapproval.moc"
