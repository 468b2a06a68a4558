#include "desktop/taskbarhint.h"

namespace varnesk {

// No taskbar control on this platform yet: the window keeps its button.
void setSkipTaskbarHint(QWindow &, bool)
{
}

} // namespace varnesk
