#pragma once

class QQmlEngine;

namespace varnesk {

// Registers the chat pane's views (once per process) with the modules they import and prepares the engine to
// import them. Call before the engine loads a view.
void registerChatModule(QQmlEngine &engine);

} // namespace varnesk
