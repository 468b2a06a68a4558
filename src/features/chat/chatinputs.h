#pragma once

#include "framework/provider/asyncvalue.h"
#include "framework/provider/provider.h"
#include "framework/provider/providerfamily.h"
#include "models/group/state/roomstate.h"

#include <QList>
#include <QString>

#include <optional>

namespace varnesk {

// What the chat pane's header reads of one room: the room (none while the list has no value
// or has no such room), its devices that are not removed (0 while the members have no value)
// and this device's address and name.
struct ChatRoomInput
{
    std::optional<RoomState> room;
    int deviceCount = 0;
    std::optional<QString> localIp;
    std::optional<QString> localAlias;

    bool operator==(const ChatRoomInput &) const = default;
};

// The pane's inputs, over the room providers; views under test override them per room.
extern const ProviderFamily<QString, Provider<ChatRoomInput>> chatRoomInput;
extern const ProviderFamily<QString, Provider<AsyncValue<QList<RoomMessageState>>>> chatMessagesInput;

} // namespace varnesk
