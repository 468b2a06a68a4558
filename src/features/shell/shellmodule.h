#pragma once

class QQmlEngine;

namespace varnesk {

// Registers the shell's views with the theme and the shared views (once per process) and
// prepares the engine to import them. Call before the engine loads a view.
void registerShellModule(QQmlEngine &engine);

} // namespace varnesk
