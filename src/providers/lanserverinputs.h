#pragma once

#include "framework/provider/provider.h"
#include "models/persistence/favoritedevice.h"
#include "models/persistence/storedsecuritycontext.h"
#include "models/state/settingsstate.h"

#include <QList>

#include <memory>

namespace varnesk {

class PersistenceService;

// The stored preferences; the application overrides it with its initialised service, reading it
// elsewhere fails with UnimplementedError.
extern const Provider<std::shared_ptr<PersistenceService>> persistenceProvider;
// The settings snapshot the LAN server and the receiver read.
extern const StateProvider<SettingsState> settingsProvider;
// This device's identity.
extern const Provider<StoredSecurityContext> securityProvider;
// The remembered peers; fails when a stored entry is damaged.
extern const Provider<QList<FavoriteDevice>> favoritesProvider;

// Every stored setting read from the service.
SettingsState readSettings(const PersistenceService &service);

} // namespace varnesk
