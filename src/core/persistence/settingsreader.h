#pragma once

#include "models/state/settingsstate.h"

namespace varnesk {

class PersistenceService;

// The settings record as the store holds it now (window placement is never stored: false).
SettingsState readSettingsState(const PersistenceService &persistence);

} // namespace varnesk
