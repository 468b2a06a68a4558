#pragma once

class QQmlEngine;

namespace varnesk {

// Registers the text singleton (once per process) with the modules they import and prepares the engine to
// import them. Call before the engine loads a view.
void registerI18nModule(QQmlEngine &engine);

} // namespace varnesk
