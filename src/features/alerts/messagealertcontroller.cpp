/*
 * Connects the store's message signal and the notification service's tap signal to the user's
 * attention. A message is judged at once in onMessage, which may start two detached tasks: the
 * unread count and notify(), which loads the room, the members and, for a blank body, the
 * attachments before it shows anything. A tap goes the other way, selecting the room and then
 * raising the window. build() stores the inputs that both paths use and makes the connections, and
 * disconnectAll() ends them on rebuild, disposal and destruction.
 */
#include "features/alerts/messagealertcontroller.h"

#include "db/appdatabase.h"
#include "desktop/windowcontrol.h"
#include "features/alerts/alertrules.h"
#include "features/common/shellinputs.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "platform/localnotificationservice.h"
#include "providers/databaseproviders.h"
#include "providers/notificationproviders.h"
#include "providers/roomproviders.h"
#include "providers/settingsproviders.h"
#include "providers/shellproviders.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("MessageAlertController");

NotificationChannelTexts channelTexts(const Translations &texts)
{
    NotificationChannelTexts channels;
    channels.channelName = texts.text(TextKey::notificationsMessagesChannelName);
    channels.channelDescription = texts.text(TextKey::notificationsMessagesChannelDescription);
    channels.memberChannelName = texts.text(TextKey::notificationsMembersChannelName);
    channels.memberChannelDescription = texts.text(TextKey::notificationsMembersChannelDescription);
    return channels;
}

} // namespace

MessageAlertController::~MessageAlertController()
{
    disconnectAll();
}

std::monostate MessageAlertController::build(Ref ref)
{
    // A repeated build on the same object would otherwise leave the earlier connections beside the
    // new ones, and one message could be counted twice.
    disconnectAll();
    // These three are watched because the connections depend on them. The selection, the
    // foreground flag and the settings are only read when an event comes, so a change of theirs
    // does not rebuild the controller.
    m_inputs.db = ref.watch(appDatabaseProvider);
    m_inputs.localPeerId = ref.watch(securityProvider).certificateHash;
    m_inputs.notifications = ref.watch(localNotificationServiceProvider);

    // The callbacks hold the controller weakly, since a shared pointer stored in a connection
    // would keep it alive as long as the emitting object. The context object of each connection is
    // the emitter itself, so it is the lock and the mounted() test that stop late calls.
    const std::weak_ptr<MessageAlertController> weak =
        std::static_pointer_cast<MessageAlertController>(shared_from_this());
    // Listening before the service starts, so a tap that arrives during its start counts.
    m_taps = QObject::connect(m_inputs.notifications.get(), &LocalNotificationService::onRoomTap,
                              m_inputs.notifications.get(), [weak](const QString &roomId) {
                                  if (const auto self = weak.lock(); self && self->mounted())
                                      self->onNotificationTap(roomId);
                              });
    // The start is not awaited: build() returns while it may still be running, and messages are
    // followed even if it fails.
    detached(m_inputs.notifications->init(channelTexts(t())), log, u"Notification set-up failed"_s);
    m_messages = QObject::connect(m_inputs.db.get(), &AppDatabase::onMessageCommitted, m_inputs.db.get(),
                                  [weak](const RoomMessage &message) {
                                      if (const auto self = weak.lock(); self && self->mounted())
                                          self->onMessage(message);
                                  });
    // Ends the connections at disposal, which may come before destruction if something still holds
    // the controller.
    ref.onDispose([weak] {
        if (const auto self = weak.lock())
            self->disconnectAll();
    });
    return {};
}

void MessageAlertController::disconnectAll()
{
    // Disconnecting an empty or already ended connection does nothing but return false, so build,
    // disposal and the destructor can each call this in any order.
    QObject::disconnect(m_messages);
    QObject::disconnect(m_taps);
}

void MessageAlertController::onMessage(const RoomMessage &message)
{
    // The store emits this signal; nothing may be thrown back into it.
    try {
        const Ref ref = this->ref();
        const MessageAlertDecision decision = messageAlertDecision(
            message.senderPeerId, m_inputs.localPeerId, message.roomId, ref.read(selectedRoomProvider),
            ref.read(appForegroundProvider), ref.read(settingsProvider).messageNotifications);
        // Issued before any wait, so the counts follow the order of the messages.
        if (decision.incrementUnread)
            detached(m_inputs.db->incrementUnread(message.roomId), log,
                     u"Unread count of room "_s + message.roomId + u" failed"_s);
        if (decision.notify)
            detached(notify(ref, m_inputs, message), log, u"Message notification failed"_s);
    } catch (...) {
        // Only the synchronous part ends up here; a failure inside the two tasks goes to detached
        // with its own text.
        log.warning(u"Message alert failed"_s, std::current_exception());
    }
}

// Static and with parameters by value, because the task outlives the signal that started it: a
// reference to the message would dangle after the first wait. The copied inputs also keep the
// database and the service alive if a rebuild replaces m_inputs meanwhile.
QCoro::Task<void> MessageAlertController::notify(Ref ref, Inputs inputs, RoomMessage message)
{
    const std::optional<Room> room = co_await inputs.db->getRoom(message.roomId);
    // The room may be gone by the time the query answers, and the controller may be disposed
    // during any wait, so mounted() is tested again after each one and before the next use of ref.
    if (!room || !ref.mounted())
        co_return;
    const QList<RoomMember> members = co_await inputs.db->getMembers(message.roomId);
    if (!ref.mounted())
        co_return;
    const QString senderName = alertSenderName(members, message.senderPeerId);
    const QString title = messageAlertTitle(*room, inputs.localPeerId, ref.read(settingsProvider).alias, t());
    const QString body = co_await messageBody(inputs, message, senderName);
    if (!ref.mounted())
        co_return;
    co_await inputs.notifications->showRoomMessage(title, body, message.roomId);
}

QCoro::Task<QString> MessageAlertController::messageBody(Inputs inputs, RoomMessage message, QString senderName)
{
    QStringList fileNames;
    // For a body with text the query is skipped and the list stays empty, which is harmless
    // because messageAlertBody returns the text before it looks at the names. Otherwise the names
    // keep the order in which the store returns them.
    if (messageAlertNeedsAttachments(message.body)) {
        const QList<RoomAttachment> attachments =
            co_await inputs.db->getAttachmentsForMessage(message.roomId, message.messageId);
        for (const RoomAttachment &attachment : attachments)
            fileNames.append(attachment.fileName);
    }
    co_return messageAlertBody(senderName, message.body, fileNames, t());
}

void MessageAlertController::onNotificationTap(const QString &roomId)
{
    try {
        const Ref ref = this->ref();
        // The room is selected before the window is raised, so the selection stands even when
        // raising fails; bringWindowToFront handles its own errors.
        selectRoom(ref.container(), roomId);
        bringWindowToFront(ref);
    } catch (...) {
        log.warning(u"Notification tap failed"_s, std::current_exception());
    }
}

void MessageAlertController::bringWindowToFront(const Ref &ref)
{
    try {
        WindowControl *window = ref.read(mainWindowControlProvider);
        // Thrown to reach the handler below, so a missing window control and a failing activate()
        // are logged in the same way.
        if (!window)
            throw StateError(u"There is no main window"_s);
        window->activate();
    } catch (...) {
        log.warning(u"Failed to focus window after notification tap"_s, std::current_exception());
    }
}

const NotifierProvider<MessageAlertController> messageAlertControllerProvider(u"messageAlertControllerProvider"_s);

} // namespace varnesk
