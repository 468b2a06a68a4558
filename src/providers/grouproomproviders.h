#pragma once

#include "core/group/grouproomservice.h"
#include "core/group/roomjoinapprovalcontroller.h"
#include "framework/provider/provider.h"

#include <memory>

namespace varnesk {

// The join request waiting for this device's user, or none; the approval dialog watches it.
extern const NotifierProvider<RoomJoinApprovalController> roomJoinApprovalProvider;

// The approval wait and the close wait of the owner service; tests and the owner program shorten
// them.
extern const Provider<GroupRoomService::Limits> groupRoomLimitsProvider;

// The owner service of this device's rooms: rebuilt when the store, the alias or the identity
// changes; the discarded service is disposed.
extern const Provider<std::shared_ptr<GroupRoomService>> groupRoomServiceProvider;

} // namespace varnesk
