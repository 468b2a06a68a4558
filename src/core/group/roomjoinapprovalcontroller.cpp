/*
 * Turns a join request into a decision that callers can await, settled by the user, a timer or
 * disposal. requestApproval stores the request, its completer and a timer, then publishes the
 * request as state; approve, decline and the timeout all end in resolve, which clears everything
 * and completes the waiting callers.
 */
#include "core/group/roomjoinapprovalcontroller.h"

namespace varnesk {

namespace {

// Gives each caller its own task over the shared future, held by value in the coroutine frame.
QCoro::Task<RoomJoinDecision> awaitDecision(SharedFuture<RoomJoinDecision> decision)
{
    co_return co_await decision;
}

} // namespace

RoomJoinApprovalController::~RoomJoinApprovalController()
{
    abandon();
}

std::optional<RoomJoinRequestState> RoomJoinApprovalController::build(Ref ref)
{
    std::weak_ptr<RoomJoinApprovalController> weak =
        std::static_pointer_cast<RoomJoinApprovalController>(shared_from_this());
    ref.onDispose([weak] {
        if (auto controller = weak.lock())
            controller->abandon();
    });
    return std::nullopt;
}

QCoro::Task<RoomJoinDecision> RoomJoinApprovalController::requestApproval(RoomJoinRequestState request,
                                                                          std::chrono::milliseconds timeout)
{
    if (m_request && m_pending && !m_pending->isCompleted()) {
        // A repeat keeps the first request's id and timer: sent 60 s into a 90 s wait, it gets its
        // answer within the remaining 30 s.
        if (request.roomId == m_request->roomId && request.peerId == m_request->peerId)
            return awaitDecision(m_pending->future());
        Completer<RoomJoinDecision> busy;
        busy.complete(RoomJoinDecision::busy);
        return awaitDecision(busy.future());
    }
    m_pending.emplace();
    auto decision = m_pending->future();
    m_request = request;
    dropTimer();
    m_timer = std::make_unique<QTimer>();
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this, id = request.requestId] {
        resolve(id, RoomJoinDecision::timedOut);
    });
    m_timer->start(timeout);
    setState(std::move(request));
    return awaitDecision(std::move(decision));
}

void RoomJoinApprovalController::approve(const QString &requestId)
{
    resolve(requestId, RoomJoinDecision::approved);
}

void RoomJoinApprovalController::decline(const QString &requestId)
{
    resolve(requestId, RoomJoinDecision::declined);
}

// Ignores an id that is not the current one, such as an approval tapped after the timeout.
void RoomJoinApprovalController::resolve(const QString &requestId, RoomJoinDecision decision)
{
    if (!m_request || m_request->requestId != requestId)
        return;
    dropTimer();
    // Moving from an optional leaves it engaged, hence the reset. The fields are cleared before
    // anyone is told, so code woken by the decision can place a new request.
    auto pending = std::move(m_pending);
    m_pending.reset();
    m_request.reset();
    setState(std::nullopt);
    if (pending)
        pending->complete(decision);
}

void RoomJoinApprovalController::dropTimer()
{
    // The timer may be the caller: it is deleted later, not under its own signal.
    if (m_timer) {
        m_timer->stop();
        m_timer.release()->deleteLater();
    }
}

// Publishes no state, as it serves disposal and destruction. Running it twice is harmless: the
// second call finds nothing pending.
void RoomJoinApprovalController::abandon()
{
    dropTimer();
    m_request.reset();
    if (m_pending) {
        auto pending = std::move(m_pending);
        m_pending.reset();
        pending->complete(RoomJoinDecision::declined);
    }
}

} // namespace varnesk
