/*
 * Turns what the chat pane asks for into calls on whatever the provider scope holds at that
 * moment. The send, resend, clear and delete calls read a composer or the database synchronously
 * and give it to a small coroutine, which owns it until the work is done. Sending text and
 * renaming the device are detached, so their caller gets no task back; the others of that kind
 * return the task to be awaited. The invitation is put together from several providers at once,
 * with gaps where one has no value yet.
 */
#include "features/chat/providerroomchatactions.h"

#include "core/filereveal.h"
#include "core/group/groupmemberservice.h"
#include "desktop/imageclipboardwriter.h"
#include "features/chat/clippaste.h"
#include "features/media/providerattachmentactions.h"
#include "features/rooms/roominputs.h"
#include "features/settings/devicenamedialog.h"
#include "framework/async/detached.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "providers/databaseproviders.h"
#include "providers/discoveryproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/roomcomposer.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("RoomChatView");

} // namespace

// Each reads its composer or store before it returns, so a room without one fails the call
// itself, not only its task.
void ProviderRoomChatActions::sendText(QString roomId, QString text)
{
    auto composer = m_scope.read(roomComposerProvider(roomId));
    // The lambda captures nothing and takes what it needs as parameters. Parameters passed by
    // value are copied into the coroutine's frame, while captures would stay in the temporary
    // lambda, which is gone once this statement ends, though the coroutine may still be suspended.
    detached([](std::shared_ptr<RoomComposer> c, QString t) -> QCoro::Task<void> {
        auto sending = c->sendText(t);
        co_await std::move(sending);
    }(composer, text), log, u"Send text to "_s + roomId);
}

QCoro::Task<void> ProviderRoomChatActions::sendFiles(QString roomId, QStringList files)
{
    auto composer = m_scope.read(roomComposerProvider(roomId));
    // The outer function is no coroutine itself: it returns the inner task, so whoever awaits that
    // task also receives an exception thrown while sending.
    return [](std::shared_ptr<RoomComposer> c, QStringList f) -> QCoro::Task<void> {
        auto sending = c->sendFiles(f);
        co_await std::move(sending);
    }(composer, files);
}

QCoro::Task<void> ProviderRoomChatActions::resendMessage(QString roomId, QString messageId)
{
    auto composer = m_scope.read(roomComposerProvider(roomId));
    return [](std::shared_ptr<RoomComposer> c, QString id) -> QCoro::Task<void> {
        auto resending = c->resendMessage(id);
        co_await std::move(resending);
    }(composer, messageId);
}

QCoro::Task<void> ProviderRoomChatActions::clearMessages(QString roomId)
{
    // There is one database for all rooms, unlike the composers, so the room id has to travel with
    // the call.
    auto db = m_scope.read(appDatabaseProvider);
    return [](std::shared_ptr<AppDatabase> d, QString id) -> QCoro::Task<void> {
        auto clearing = d->clearMessagesLocally(id);
        co_await std::move(clearing);
    }(db, roomId);
}

QCoro::Task<void> ProviderRoomChatActions::deleteMessage(QString roomId, QString messageId)
{
    auto db = m_scope.read(appDatabaseProvider);
    return [](std::shared_ptr<AppDatabase> d, QString room, QString id) -> QCoro::Task<void> {
        auto deleting = d->deleteMessageLocally(room, id);
        co_await std::move(deleting);
    }(db, roomId, messageId);
}

InvitePreparation ProviderRoomChatActions::prepareInvite(QString roomId)
{
    // Stays empty while the summaries have no value, and also when they have one but this room is
    // not among them.
    std::optional<InviteRoom> room;
    const RoomSummaryList rooms = m_scope.read(roomSummariesInput);
    if (rooms.hasValue())
        for (const RoomSummary &r : *rooms.value())
            if (r.roomId == roomId)
                room = InviteRoom{r.isOwner, r.ownerPeerId, r.ownerIp, r.ownerPort, r.ownerHttps};
    std::optional<Device> local;
    const AsyncValue<Device> localDevice = m_scope.read(localDeviceProvider);
    if (localDevice.hasValue())
        local = *localDevice.value();
    // Becomes an empty list below when there is no value yet, so not loaded and nobody nearby look
    // the same to the preparation.
    const AsyncValue<QList<Device>> nearby = m_scope.read(nearbyDevicesProvider);
    const std::optional<Device> owner = m_scope.read(groupMemberServiceProvider)->ownerForRoom(roomId);
    // The namespace is needed: inside this class the plain name finds the member, which takes a
    // room id alone and hides the free function.
    return varnesk::prepareInvite(m_scope.read(localeSettingsProvider)->translations(), roomId, room, local,
                                  nearby.hasValue() ? *nearby.value() : QList<Device>(), owner);
}

void ProviderRoomChatActions::renameDevice(IDialogPresenter *presenter, QPointer<ToastCenter> toasts,
                                           std::function<bool()> callerShown)
{
    // The dialog runs detached and may outlast this call, so the context carries the scope's
    // address and not a pointer to this object.
    DeviceNameDialogContext context;
    context.scope = &m_scope;
    context.presenter = presenter;
    context.toasts = toasts;
    context.locale = m_scope.read(localeSettingsProvider);
    context.callerShown = std::move(callerShown);
    detached(showEditDeviceNameDialog(std::move(context)), log, u"Device name"_s);
}

std::shared_ptr<IAttachmentActions> ProviderRoomChatActions::cardActions(IDialogPresenter *presenter,
                                                                        QPointer<ToastCenter> toasts)
{
    return std::make_shared<ProviderAttachmentActions>(m_scope, presenter, std::move(toasts));
}

qint64 ProviderRoomChatActions::now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString ProviderRoomChatActions::clipFolder()
{
    // Without the namespace this would call itself without end.
    return varnesk::clipFolder();
}

} // namespace varnesk
