#pragma once

class QQmlEngine;

namespace varnesk {

// Registers the settings page's views (once per process) with the modules they import and prepares the engine to
// import them. Call before the engine loads a view.
void registerSettingsModule(QQmlEngine &engine);

} // namespace varnesk
