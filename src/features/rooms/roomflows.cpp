/*
 * Runs the room views' longer actions as coroutines: ask in a dialog, act through IRoomActions,
 * then report in a toast. The flows take their environment, ids and callbacks by value, because
 * they outlive the statement that calls them; the Translations reference has to stay valid until
 * the flow ends. The two confirming flows ask callerShown once the dialog is answered, since the
 * view can go while they are suspended. prepareInvite is synchronous and only works out what the
 * invite dialog would show.
 */
#include "features/rooms/roomflows.h"

#include "core/groupinvite.h"
#include "features/rooms/scoperoomactions.h"
#include "framework/errors.h"
#include "gen/texts.h"
#include "widgets/dialogpresenter.h"
#include "widgets/toastcenter.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// A presenter owned by the engine, shared without ownership.
std::shared_ptr<IDialogPresenter> engineProvided(DialogPresenter *presenter)
{
    // No presenter gives an empty pointer, so a caller can test env.presenter, as openMenuTask
    // does.
    if (!presenter)
        return {};
    // The deleter does nothing: dropping the last copy leaves the presenter alive, and holding a
    // copy does not keep it alive.
    return std::shared_ptr<IDialogPresenter>(presenter, [](IDialogPresenter *) {});
}

} // namespace

RoomFlowEnvironment roomFlowEnvironment(ProviderContainer &scope, const QObject *viewObject)
{
    RoomFlowEnvironment env;
    env.presenter = engineProvided(DialogPresenter::of(viewObject));
    env.rooms = std::make_shared<ScopeRoomActions>(scope);
    env.toasts = ToastCenter::of(viewObject);
    return env;
}

QCoro::Task<void> leaveRoomFlow(RoomFlowEnvironment env, const Translations &texts, QString roomId,
                                std::function<bool()> callerShown)
{
    ConfirmRequest request{texts.text(TextKey::chatLeaveRoomDialogTitle),
                           texts.text(TextKey::chatLeaveRoomDialogContent),
                           texts.text(TextKey::chatLeaveRoomDialogConfirm),
                           texts.text(TextKey::desktopShellCancel),
                           {},
                           true};
    // The presenter is used unchecked, so the caller must have one before it starts this flow.
    auto asking = env.presenter->confirm(request);
    const bool confirmed = co_await std::move(asking);
    // The last point where a vanished caller stops the flow; once the leave has begun it runs
    // through to its toast.
    if (!confirmed || !callerShown())
        co_return;
    try {
        auto leaving = env.rooms->leaveRoom(roomId);
        co_await std::move(leaving);
        // Asked after the await, because the selection may have moved meanwhile: if B was chosen
        // while A was being left, B stays selected.
        if (env.rooms->selectedRoom() == roomId)
            env.rooms->selectRoom(roomAfterLeave(roomId, roomId, env.rooms->roomIds()));
        ToastCenter::showWith(env.toasts, texts.text(TextKey::chatLeaveRoomDialogLeft));
    } catch (...) {
        // The exception has to be taken here; outside the handler current_exception() is null.
        ToastCenter::showWith(env.toasts, texts::chatLeaveRoomDialogFailed(texts, errorText(std::current_exception())));
    }
}

QCoro::Task<void> removeMemberFlow(RoomFlowEnvironment env, const Translations &texts, QString roomId,
                                   QString peerId, QString alias, std::function<bool()> callerShown)
{
    const QString name = alias.isEmpty() ? texts.text(TextKey::desktopShellRoomJoinApprovalUnknownDevice) : alias;
    ConfirmRequest request{texts.text(TextKey::desktopShellRoomMembersRemoveTitle),
                           texts::desktopShellRoomMembersRemoveConfirm(texts, name),
                           texts.text(TextKey::desktopShellRoomMembersRemove),
                           texts.text(TextKey::desktopShellCancel),
                           {},
                           true};
    auto asking = env.presenter->confirm(request);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !callerShown())
        co_return;
    try {
        auto removing = env.rooms->removeMember(roomId, peerId);
        co_await std::move(removing);
        // Asked a second time, since the list can close during the removal. The member is then
        // removed all the same, without a toast.
        if (callerShown())
            ToastCenter::showWith(env.toasts, texts.text(TextKey::desktopShellRoomMembersRemoved));
    } catch (...) {
        if (callerShown())
            ToastCenter::showWith(env.toasts, texts::desktopShellRoomMembersRemoveFailed(
                                                  texts, errorText(std::current_exception())));
    }
}

QCoro::Task<void> refreshRoomFlow(RoomFlowEnvironment env, QString roomId)
{
    // Both tasks start before the first await, so their times overlap: with the 500 ms default, a
    // refresh of 200 ms completes the flow after about 500 ms, one of 800 ms after about 800 ms.
    auto refreshing = env.rooms->refreshRoom(std::move(roomId));
    auto waiting = env.sleep(env.refreshMinimum);
    std::exception_ptr failure;
    try {
        co_await std::move(refreshing);
    } catch (...) {
        // Kept for later, so that a refresh failing at once still spins for the minimum; a
        // co_await is not allowed inside the handler.
        failure = std::current_exception();
    }
    co_await std::move(waiting);
    if (failure)
        std::rethrow_exception(failure);
}

InvitePreparation prepareInvite(const Translations &texts, const QString &roomId,
                                const std::optional<InviteRoom> &room, const std::optional<Device> &local,
                                const QList<Device> &nearby, const std::optional<Device> &ownerForRoom)
{
    const InviteEndpoint endpoint = inviteEndpoint(room, local, nearby, ownerForRoom);
    const auto *target = std::get_if<InviteTarget>(&endpoint);
    // Without a target the result holds the QString alternative, which the opener shows instead of
    // the dialog.
    if (!target)
        return texts.text(TextKey::desktopShellRoomInviteAddressUnavailable);
    try {
        InviteDialogContent content;
        content.inviteUri = GroupInvite::encodeJoinUri(target->host, target->https, target->ownerPeerId,
                                                       target->port, roomId);
        content.endpointUri = inviteEndpointUri(*target);
        content.factText = inviteFactText(content.endpointUri);
        return content;
    } catch (const VarneskException &) {
        // Only a VarneskException becomes the empty result; other exceptions reach the caller.
        return std::monostate{};
    }
}

} // namespace varnesk
