#pragma once

#include "framework/provider/asyncvalue.h"
#include "framework/provider/provider.h"
#include "framework/provider/providerfamily.h"
#include "models/group/state/roomstate.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace varnesk {

class AppDatabase;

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

// Where the pane's timeline comes from: the room store, read a window at a time as it changes,
// or a fixed list (views under test).
struct ChatTimelineSource
{
    std::shared_ptr<AppDatabase> db;
    QString localPeerId;
    std::optional<AsyncValue<QList<RoomMessageState>>> fixed;

    static ChatTimelineSource fixedList(AsyncValue<QList<RoomMessageState>> messages)
    {
        return {nullptr, QString(), std::move(messages)};
    }
    bool operator==(const ChatTimelineSource &) const = default;
};

// The pane's inputs, over the room providers; views under test override them per room.
extern const ProviderFamily<QString, Provider<ChatRoomInput>> chatRoomInput;
extern const ProviderFamily<QString, Provider<ChatTimelineSource>> chatTimelineInput;

} // namespace varnesk
