#include "providers/grouproomproviders.h"

#include "providers/databaseproviders.h"
#include "providers/settingsproviders.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

QCoro::Task<RoomJoinDecision> declinedAtOnce()
{
    co_return RoomJoinDecision::declined;
}

} // namespace

const NotifierProvider<RoomJoinApprovalController> roomJoinApprovalProvider(u"roomJoinApprovalProvider"_s);

const Provider<GroupRoomService::Limits> groupRoomLimitsProvider(u"groupRoomLimitsProvider"_s,
                                                                 [](Ref) { return GroupRoomService::Limits(); });

const Provider<std::shared_ptr<GroupRoomService>> groupRoomServiceProvider(u"groupRoomServiceProvider"_s, [](Ref ref) {
    auto db = ref.watch(appDatabaseProvider);
    const QString alias = ref.select(settingsProvider, [](const SettingsState &s) { return s.alias; });
    const StoredSecurityContext security = ref.watch(securityProvider);
    const GroupRoomService::Limits limits = ref.watch(groupRoomLimitsProvider);
    std::weak_ptr<RoomJoinApprovalController> controller = ref.notifier(roomJoinApprovalProvider);
    JoinApproval approval = [controller](RoomJoinRequestState request, std::chrono::milliseconds timeout) {
        if (auto c = controller.lock(); c && c->mounted())
            return c->requestApproval(std::move(request), timeout);
        return declinedAtOnce();
    };
    auto service = std::make_shared<GroupRoomService>(std::move(db), alias, security.certificateHash,
                                                      std::move(approval), limits);
    ref.onDispose([service] { service->dispose(); });
    return service;
});

} // namespace varnesk
