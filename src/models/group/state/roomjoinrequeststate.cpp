/*
 * Renders join requests and the owner's decisions as readable text.
 */
#include "models/group/state/roomjoinrequeststate.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString RoomJoinRequestState::toString() const
{
    // An absent address prints as the word null, whereas a present but empty one prints as
    // nothing.
    return u"RoomJoinRequestState(requestId: "_s + requestId + u", roomId: "_s + roomId + u", roomName: "_s
        + roomName + u", peerId: "_s + peerId + u", alias: "_s + alias + u", remoteAddress: "_s
        + remoteAddress.value_or(u"null"_s) + u')';
}

QString toString(RoomJoinDecision decision)
{
    return u"RoomJoinDecision."_s + enumName(decision);
}

} // namespace varnesk
