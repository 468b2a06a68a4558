#pragma once

class QWindow;

namespace varnesk {

// Asks the desktop to leave the window off (or put it back on) its taskbar. Where the windowing
// system has no such state, nothing happens.
void setSkipTaskbarHint(QWindow &window, bool skip);

} // namespace varnesk
