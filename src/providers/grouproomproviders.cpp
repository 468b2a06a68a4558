/*
 * Builds the owner-side and the member-side room services from the store, the alias and the
 * identity, and joins them by callbacks. The owner service asks the approval controller about a
 * join request; the member service hands messages and files of this device's own rooms to the
 * owner service and asks discovery for a scan when an owner cannot be reached. Values taken with
 * watch or select rebuild a service when they change, and the dispose hook then ends the replaced
 * one. The callbacks hold the other side weakly, or look it up at the call, so they do not keep a
 * replaced object alive.
 */
#include "providers/grouproomproviders.h"

#include "providers/databaseproviders.h"
#include "providers/discoveryproviders.h"
#include "providers/settingsproviders.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// The approval callback has to return a task even when nobody can be asked; this one is already
// answered.
QCoro::Task<RoomJoinDecision> declinedAtOnce()
{
    co_return RoomJoinDecision::declined;
}

QCoro::Task<void> nothingToScan()
{
    co_return;
}

// Both parameters are taken by value, so the coroutine frame owns them while it waits and does not
// depend on the lambda that called it.
QCoro::Task<void> commitOwnMessage(std::weak_ptr<GroupRoomService> rooms, RoomMessageDto message)
{
    // The locked pointer stays in the frame across the wait, so a rebuild of the owner service
    // during a commit does not destroy the object under it.
    auto service = rooms.lock();
    if (!service)
        throw StateError(u"No room service commits this device's rooms"_s);
    auto committing = service->commitLocalMessage(std::move(message));
    co_await std::move(committing);
}

QCoro::Task<void> commitOwnFiles(std::weak_ptr<GroupRoomService> rooms, QList<OutgoingFile> files,
                                 RoomMessageDto message, std::function<void(QString, qint64)> progress)
{
    auto service = rooms.lock();
    if (!service)
        throw StateError(u"No room service commits this device's rooms"_s);
    // Maps attachment id to local path. An id that occurs twice keeps its later path: a with x,
    // then a with y, leaves a with y.
    QHash<QString, QString> paths;
    for (const OutgoingFile &file : files)
        paths.insert(file.attachmentId, file.path);
    auto committing = service->commitLocalFiles(std::move(paths), std::move(message), std::move(progress));
    co_await std::move(committing);
}

} // namespace

const NotifierProvider<RoomJoinApprovalController> roomJoinApprovalProvider(u"roomJoinApprovalProvider"_s);

const Provider<GroupRoomService::Limits> groupRoomLimitsProvider(u"groupRoomLimitsProvider"_s,
                                                                 [](Ref) { return GroupRoomService::Limits(); });

const Provider<std::shared_ptr<GroupRoomService>> groupRoomServiceProvider(u"groupRoomServiceProvider"_s, [](Ref ref) {
    auto db = ref.watch(appDatabaseProvider);
    // Select narrows the dependency to the alias: a new port or theme does not rebuild the
    // service.
    const QString alias = ref.select(settingsProvider, [](const SettingsState &s) { return s.alias; });
    const StoredSecurityContext security = ref.watch(securityProvider);
    const GroupRoomService::Limits limits = ref.watch(groupRoomLimitsProvider);
    std::weak_ptr<RoomJoinApprovalController> controller = ref.notifier(roomJoinApprovalProvider);
    // A controller that is gone or unmounted declines the request at once instead of letting the
    // asking peer wait for the timeout.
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

const Provider<std::shared_ptr<GroupHttpClient>> groupHttpClientProvider(u"groupHttpClientProvider"_s, [](Ref ref) {
    const StoredSecurityContext security = ref.watch(securityProvider);
    auto client = std::make_shared<GroupHttpClient>(security);
    ref.onDispose([client] { client->close(); });
    return client;
});

const Provider<std::shared_ptr<GroupMemberService>> groupMemberServiceProvider(
    u"groupMemberServiceProvider"_s, [](Ref ref) {
        auto db = ref.watch(appDatabaseProvider);
        auto http = ref.watch(groupHttpClientProvider);
        const QString alias = ref.select(settingsProvider, [](const SettingsState &s) { return s.alias; });
        const StoredSecurityContext security = ref.watch(securityProvider);
        // Watched, so a new owner service rebuilds this one too, but kept weakly, so the commit
        // callbacks do not extend the old one's life.
        const std::weak_ptr<GroupRoomService> rooms = ref.watch(groupRoomServiceProvider);

        GroupMemberServiceConfig config;
        // A bare pointer passes no ownership: the store must outlive its use by the service.
        config.database = db.get();
        config.httpClient = std::move(http);
        config.localAlias = alias;
        config.localPeerId = security.certificateHash;
        // Read at each call, so the scan goes to the discovery notifier of the moment.
        config.ownerUnreachableHook = [ref]() -> QCoro::Task<void> {
            // Must come before the notifier lookup, as the hook can be called after this provider
            // has been disposed.
            if (!ref.mounted())
                return nothingToScan();
            // True probes even if some peer has turned up, since another visible device does not
            // mean that the owner was found.
            return ref.notifier(discoveryServiceProvider)->scan(true);
        };
        config.ownRoomCommits.commitLocalMessage = [rooms](RoomMessageDto message) {
            return commitOwnMessage(rooms, std::move(message));
        };
        config.ownRoomCommits.commitLocalFiles = [rooms](QList<OutgoingFile> files, RoomMessageDto message,
                                                         std::function<void(QString, qint64)> progress) {
            return commitOwnFiles(rooms, std::move(files), std::move(message), std::move(progress));
        };
        config.identity = security;
        config.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        config.autoDownloadPolicy = shouldAutoDownloadAttachment;

        auto service = GroupMemberService::create(std::move(config));
        ref.onDispose([service] { service->dispose(); });
        return service;
    });

} // namespace varnesk
