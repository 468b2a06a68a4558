#pragma once

class QQmlEngine;

namespace varnesk {

// Registers the types of the theme module (once per process), adds the resource root to the
// engine's import paths and pins the controls to the Basic style, which draws on the software
// renderer. Call before the engine loads a view.
void registerThemeModule(QQmlEngine &engine);

} // namespace varnesk
