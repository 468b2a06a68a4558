#include "features/rooms/roomflows.h"

#include "core/groupinvite.h"
#include "features/rooms/roominputs.h"
#include "features/rooms/roomselection.h"
#include "framework/errors.h"
#include "framework/provider/providercontainer.h"
#include "gen/texts.h"
#include "providers/grouproomproviders.h"
#include "providers/roomcomposer.h"
#include "widgets/dialogpresenter.h"
#include "widgets/toastcenter.h"

#include <QPointer>


using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// A presenter owned by the engine, shared without ownership.
std::shared_ptr<IDialogPresenter> engineProvided(DialogPresenter *presenter)
{
    if (!presenter)
        return {};
    return std::shared_ptr<IDialogPresenter>(presenter, [](IDialogPresenter *) {});
}

QCoro::Task<void> leaveWith(std::shared_ptr<GroupMemberService> service, QString roomId)
{
    auto task = service->leaveRoom(std::move(roomId));
    co_await std::move(task);
}

QCoro::Task<void> refreshWith(std::shared_ptr<GroupMemberService> service, QString roomId)
{
    auto task = service->refreshRoom(std::move(roomId));
    co_await std::move(task);
}

QCoro::Task<void> removeWith(std::shared_ptr<RoomMemberActions> actions, QString roomId, QString peerId)
{
    auto task = actions->removeMember(std::move(peerId), std::move(roomId));
    co_await std::move(task);
}

} // namespace

RoomFlowEnvironment roomFlowEnvironment(ProviderContainer &scope, const QObject *viewObject)
{
    ProviderContainer *s = &scope;
    QPointer<ToastCenter> toasts = ToastCenter::of(viewObject);
    RoomFlowEnvironment env;
    env.presenter = engineProvided(DialogPresenter::of(viewObject));
    env.leaveRoom = [s](QString roomId) { return leaveWith(s->read(groupMemberServiceProvider), std::move(roomId)); };
    env.refreshRoom = [s](QString roomId) { return refreshWith(s->read(groupMemberServiceProvider), std::move(roomId)); };
    env.removeMember = [s](QString roomId, QString peerId) {
        return removeWith(s->read(roomMemberActionsProvider), std::move(roomId), std::move(peerId));
    };
    env.selectedRoom = [s] { return selectedRoomIn(*s); };
    env.roomIds = [s]() -> std::optional<QStringList> {
        const RoomSummaryList rooms = s->read(roomSummariesInput);
        if (!rooms.hasValue())
            return std::nullopt;
        QStringList ids;
        for (const RoomSummary &room : *rooms.value())
            ids.append(room.roomId);
        return ids;
    };
    env.selectRoom = [s](std::optional<QString> id) { selectRoomIn(*s, id); };
    env.toast = [toasts](QString message) { ToastCenter::showWith(toasts, message); };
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
    auto asking = env.presenter->confirm(request);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !callerShown())
        co_return;
    try {
        auto leaving = env.leaveRoom(roomId);
        co_await std::move(leaving);
        if (env.selectedRoom() == roomId)
            env.selectRoom(roomAfterLeave(roomId, roomId, env.roomIds()));
        env.toast(texts.text(TextKey::chatLeaveRoomDialogLeft));
    } catch (...) {
        env.toast(texts::chatLeaveRoomDialogFailed(texts, errorText(std::current_exception())));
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
        auto removing = env.removeMember(roomId, peerId);
        co_await std::move(removing);
        if (callerShown())
            env.toast(texts.text(TextKey::desktopShellRoomMembersRemoved));
    } catch (...) {
        if (callerShown())
            env.toast(texts::desktopShellRoomMembersRemoveFailed(texts, errorText(std::current_exception())));
    }
}

QCoro::Task<void> refreshRoomFlow(RoomFlowEnvironment env, QString roomId)
{
    auto refreshing = env.refreshRoom(std::move(roomId));
    auto waiting = env.sleep(env.refreshMinimum);
    std::exception_ptr failure;
    try {
        co_await std::move(refreshing);
    } catch (...) {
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
        return std::monostate{};
    }
}

} // namespace varnesk
