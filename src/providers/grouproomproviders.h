#pragma once

#include "core/group/grouphttpclient.h"
#include "core/group/groupmemberservice.h"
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

// The member side's client of owners' room APIs, presenting this device's identity; rebuilt when
// the identity changes, the discarded client closed.
extern const Provider<std::shared_ptr<GroupHttpClient>> groupHttpClientProvider;

// The member service of rooms hosted elsewhere: rebuilt when the store, the HTTP client, the
// owner service, the identity or the alias changes; the discarded service is disposed.
extern const Provider<std::shared_ptr<GroupMemberService>> groupMemberServiceProvider;

} // namespace varnesk
