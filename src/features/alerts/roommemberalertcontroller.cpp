/*
 * Follows the store's member signal and tells the user about devices that join. onMemberJoined
 * drops this device's own joins and starts alert() as a detached task, which loads the room,
 * applies the rules of alertrules and then shows a toast, a notification or nothing. The
 * connection is replaced on each build and ended at disposal or destruction, while a running task
 * works on its own copies.
 */
#include "features/alerts/roommemberalertcontroller.h"

#include "db/appdatabase.h"
#include "features/alerts/alertrules.h"
#include "features/alerts/scaffoldmessenger.h"
#include "framework/async/detached.h"
#include "framework/logger.h"
#include "i18n/localesettings.h"
#include "platform/localnotificationservice.h"
#include "providers/databaseproviders.h"
#include "providers/notificationproviders.h"
#include "providers/settingsproviders.h"
#include "providers/shellproviders.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("RoomMemberAlertController");

} // namespace

RoomMemberAlertController::~RoomMemberAlertController()
{
    QObject::disconnect(m_members);
}

std::monostate RoomMemberAlertController::build(Ref ref)
{
    // Without this a rebuild would leave the earlier connection in place, and one join could be
    // announced twice.
    QObject::disconnect(m_members);
    m_db = ref.watch(appDatabaseProvider);
    m_localPeerId = ref.watch(securityProvider).certificateHash;

    // Held weakly so that the connection, which lives as long as the database object, does not
    // keep the controller alive.
    const std::weak_ptr<RoomMemberAlertController> weak =
        std::static_pointer_cast<RoomMemberAlertController>(shared_from_this());
    m_members = QObject::connect(m_db.get(), &AppDatabase::onMemberJoined, m_db.get(),
                                 [weak](const RoomMemberEvent &event) {
                                     if (const auto self = weak.lock(); self && self->mounted())
                                         self->onMemberJoined(event);
                                 });
    ref.onDispose([weak] {
        if (const auto self = weak.lock())
            QObject::disconnect(self->m_members);
    });
    return {};
}

void RoomMemberAlertController::onMemberJoined(const RoomMemberEvent &event)
{
    // memberJoinAlerts tests this again; doing it here spares a task and a room query for this
    // device's own joins.
    if (event.peerId == m_localPeerId)
        return;
    detached(alert(ref(), m_db, m_localPeerId, event), log, u"Member alert failed"_s);
}

QCoro::Task<void> RoomMemberAlertController::alert(Ref ref, std::shared_ptr<AppDatabase> db, QString localPeerId,
                                                   RoomMemberEvent event)
{
    const std::optional<Room> room = co_await db->getRoom(event.roomId);
    // memberJoinAlerts is false for a missing room, which is what allows the dereference of room
    // below. The mounted() test comes first because ref is read from here on.
    if (!ref.mounted() || !memberJoinAlerts(event, room, localPeerId))
        co_return;
    const Translations &texts = t();
    const MemberAlertNames names = memberAlertNames(event, *room, texts);
    // Both flags are read after the query, so the window's state at the time of showing counts: if
    // it went to the background while the room was loading, the user gets a notification and not a
    // toast.
    switch (memberAlertKind(ref.read(appForegroundProvider), ref.read(settingsProvider).messageNotifications)) {
    case MemberAlertKind::none:
        break;
    case MemberAlertKind::toast:
        showForegroundToast(ref, memberJoinedToastText(names, texts));
        break;
    case MemberAlertKind::notification: {
        // The local pointer keeps the service alive until the wait below is over.
        const auto notifications = ref.read(localNotificationServiceProvider);
        co_await notifications->showRoomMemberJoined(memberJoinedTitle(texts), memberJoinedBody(names, texts),
                                                     event.peerId, event.roomId);
        break;
    }
    }
}

const NotifierProvider<RoomMemberAlertController> roomMemberAlertControllerProvider(
    u"roomMemberAlertControllerProvider"_s);

} // namespace varnesk
