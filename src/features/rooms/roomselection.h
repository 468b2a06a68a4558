#pragma once

#include <QString>

#include <optional>

namespace varnesk {

class ProviderContainer;

// Selects a room (none clears the selection) the way every room view does.
void selectRoomIn(ProviderContainer &scope, const std::optional<QString> &roomId);

} // namespace varnesk
