#pragma once

#include "framework/provider/provider.h"

#include <memory>

namespace varnesk {

class AppDatabase;

// The one room store of the process, in the application-data folder. Kept alive; disposing the
// provider closes the store (the store object lives until its close has finished).
extern const Provider<std::shared_ptr<AppDatabase>> appDatabaseProvider;

} // namespace varnesk
