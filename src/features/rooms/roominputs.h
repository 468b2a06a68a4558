#pragma once

#include "framework/provider/asyncvalue.h"
#include "features/rooms/roomrules.h"
#include "framework/provider/provider.h"
#include "framework/provider/providerfamily.h"
#include "db/roomrows.h"
#include "models/group/state/roomstate.h"

#include <QList>
#include <QString>

#include <optional>

namespace varnesk {

class ProviderContainer;

// Where a row stands in a list that keeps an order: by group, then by place.
struct ListOrder
{
    qint64 group = 0;
    qint64 place = 0;

    auto operator<=>(const ListOrder &) const = default;
};

// One room as the room views read it.
struct RoomSummary
{
    QString roomId;
    QString name;
    QString ownerPeerId;
    bool isOwner = false;
    bool ownerOnline = false;
    qint64 unreadCount = 0;
    std::optional<QString> ownerIp;
    std::optional<qint64> ownerPort;
    std::optional<bool> ownerHttps;
    std::optional<QString> ownerAlias;
    qint64 memberCount = 0; // members not removed
    ListOrder order;        // this device's rooms first, then by creation

    bool operator==(const RoomSummary &) const = default;
};

using RoomSummaryList = AsyncValue<QList<RoomSummary>>;

RoomSummary roomSummaryOf(const RoomState &room);

// The rooms of this device in the rooms list's order, as the rail, the dialogs and the device
// list read them.
extern const Provider<RoomSummaryList> roomSummariesInput;

// The selected room id, or none.
std::optional<QString> selectedRoomIn(ProviderContainer &scope);

// The fingerprint of the selected device conversation, or none.
extern const Provider<std::optional<QString>> selectedConversationInput;

// Makes the device the selected conversation and clears the selected room.
void selectDeviceConversationIn(ProviderContainer &scope, const QString &fingerprint);

using MemberRowList = AsyncValue<QList<MemberRow>>;

MemberRow memberRowOf(const RoomMember &member, qint64 order = 0);

// The stored members of one room, in the store's order.
extern const ProviderFamily<QString, Provider<MemberRowList>> roomMemberRowsInput;

} // namespace varnesk
