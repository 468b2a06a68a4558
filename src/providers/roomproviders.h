#pragma once

#include "core/group/attachmentprogress.h"
#include "db/roomrows.h"
#include "framework/provider/asyncprovider.h"
#include "models/group/state/roomstate.h"

#include <QList>
#include <QString>

#include <optional>

namespace varnesk {

// The rooms this device owns or has joined (not left or deleted), its own rooms first. Its start
// creates this device's first room when the store has none, loads the owned rooms' numbering,
// fails uploads a previous run left unfinished, then follows the store. After the first list it
// hands every list of nearby devices to the member service and restores the owner connections,
// scanning when a joined room's owner stays unreached; every later member service (an alias
// change) restores and scans again. Rebuilt only when the store or the identity changes; the
// services are read at each use, never kept.
extern const StreamProvider<QList<RoomState>> roomsProvider;

// The selected room id, none at start.
class SelectedRoomController : public Notifier<std::optional<QString>>
{
public:
    std::optional<QString> build(Ref ref) override;
    // Selects at once; with an id and markRead, then clears the room's unread count (a failure
    // of that reaches the caller, the selection stays).
    QCoro::Task<void> select(std::optional<QString> roomId, bool markRead = false);
};
extern const NotifierProvider<SelectedRoomController> selectedRoomProvider;

// The fingerprint of the device whose conversation is selected in the device list, none at start.
extern const StateProvider<std::optional<QString>> selectedConversationProvider;

// A view choosing a room: with an id it is selected and marked read (not awaited) and the device
// conversation is cleared; none clears the selected room only.
void selectRoom(ProviderContainer &scope, std::optional<QString> roomId);
// A view choosing a device conversation: the selected room is cleared, nothing is marked read.
void selectDeviceConversation(ProviderContainer &scope, QString fingerprint);

// A room's timeline and its member rows (every status); they end when nothing watches them.
extern const ProviderFamily<QString, StreamProvider<QList<RoomMessageState>>> roomMessagesProvider;
extern const ProviderFamily<QString, StreamProvider<QList<RoomMember>>> roomMembersProvider;

// The latest progress item of one attachment: this device sending it to an owner, this device as
// owner receiving it, and this device downloading it. Loading until the first item for the key;
// items sent before a provider started are not seen.
extern const ProviderFamily<AttachmentProgressKey, StreamProvider<AttachmentTransferProgress>>
    attachmentUploadProgressProvider;
extern const ProviderFamily<AttachmentProgressKey, StreamProvider<AttachmentTransferProgress>>
    ownerAttachmentReceiveProgressProvider;
extern const ProviderFamily<AttachmentProgressKey, StreamProvider<AttachmentDownloadProgress>>
    attachmentDownloadProgressProvider;

} // namespace varnesk
