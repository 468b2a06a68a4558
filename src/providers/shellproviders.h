#pragma once

#include "framework/provider/provider.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace varnesk {

// Whether the main window is in the foreground: true at start, false once it is minimised or
// loses focus, true again when it gains focus. The desktop shell writes it; alerts read it.
extern const StateProvider<bool> appForegroundProvider;

// What the shell's close handling needs of the tray. Until the tray exists it is never ready,
// so a close with minimise-to-tray on minimises the window.
class TrayHandle
{
public:
    virtual ~TrayHandle() = default;
    // Its icon and menu are set.
    virtual bool ready() const { return false; }
    // Removes the icon; the process is about to end.
    virtual QCoro::Task<void> dispose() { co_return; }
};

extern const Provider<std::shared_ptr<TrayHandle>> trayHandleProvider;

} // namespace varnesk
