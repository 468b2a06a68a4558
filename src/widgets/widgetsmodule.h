#pragma once

class QQmlEngine;

namespace varnesk {

// Registers the theme and the shared views (once per process) and prepares the engine to
// import them. Call before the engine loads a view.
void registerWidgetsModule(QQmlEngine &engine);

} // namespace varnesk
