/*
 * Builds the store over the application-data folder and ties its asynchronous close to the
 * provider's disposal.
 */
#include "providers/databaseproviders.h"

#include "db/appdatabase.h"
#include "framework/async/detached.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("AppDatabase");

// Takes the pointer by value, so the coroutine frame owns a share of the store until close() is
// done.
QCoro::Task<void> closeStore(std::shared_ptr<AppDatabase> database)
{
    co_await database->close();
}

} // namespace

const Provider<std::shared_ptr<AppDatabase>> appDatabaseProvider(u"appDatabaseProvider"_s, [](Ref ref) {
    auto database =
        std::make_shared<AppDatabase>(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The dispose callback cannot await, so the close runs detached, with `log` and a label to
    // report under.
    ref.onDispose([database] { detached(closeStore(database), log, u"Closing the room store"_s); });
    return database;
});

} // namespace varnesk
