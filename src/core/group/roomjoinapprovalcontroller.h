#pragma once

#include "framework/async/completer.h"
#include "framework/provider/provider.h"
#include "models/group/state/roomjoinrequeststate.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace varnesk {

// Holds at most one join request for the user to decide; its value is that request. Requests
// while one waits are answered busy at once, except a repeat of the same peer for the same room,
// which shares the pending decision. Disposal answers a waiting request declined.
class RoomJoinApprovalController : public Notifier<std::optional<RoomJoinRequestState>>
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{90'000};

    ~RoomJoinApprovalController() override;
    std::optional<RoomJoinRequestState> build(Ref ref) override;

    QCoro::Task<RoomJoinDecision> requestApproval(RoomJoinRequestState request,
                                                  std::chrono::milliseconds timeout = defaultTimeout);
    void approve(const QString &requestId);
    void decline(const QString &requestId);

private:
    void resolve(const QString &requestId, RoomJoinDecision decision);
    void abandon();
    void dropTimer();

    std::optional<RoomJoinRequestState> m_request;
    std::optional<Completer<RoomJoinDecision>> m_pending;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace varnesk
