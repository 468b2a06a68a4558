#pragma once

class QQmlEngine;

namespace varnesk {

// Registers the attachment, preview and screenshot views (once per process) with the modules they import and prepares the engine to
// import them. Call before the engine loads a view.
void registerMediaModule(QQmlEngine &engine);

} // namespace varnesk
