#pragma once

class QQmlEngine;

namespace varnesk {

// Registers the rail's, join and device views (once per process) with the modules they import and prepares the engine to
// import them. Call before the engine loads a view.
void registerRoomsModule(QQmlEngine &engine);

} // namespace varnesk
