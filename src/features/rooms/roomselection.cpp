/*
 * Forwards the choice to selectRoom and keeps no state of its own.
 */
#include "features/rooms/roomselection.h"

#include "providers/roomproviders.h"

namespace varnesk {

void selectRoomIn(ProviderContainer &scope, const std::optional<QString> &roomId)
{
    selectRoom(scope, roomId);
}

} // namespace varnesk
