/*
 * Registers the modules the shell's views build on, then the shell's own QML types.
 */
#include "features/shell/shellmodule.h"

#include "features/chat/chatmodule.h"
#include "features/rooms/roomsmodule.h"
#include "features/settings/settingsmodule.h"
#include "widgets/widgetsmodule.h"

#include <QtGlobal>

// Generated with the QML module of this folder.
extern void qml_register_types_Varnesk_Shell();

namespace varnesk {

// The other modules are called for every engine, while the static initializer runs the generated
// registration at the first call and never again in the process.
void registerShellModule(QQmlEngine &engine)
{
    registerWidgetsModule(engine);
    registerRoomsModule(engine);
    registerSettingsModule(engine);
    registerChatModule(engine);
    static const bool registered = (qml_register_types_Varnesk_Shell(), true);
    Q_UNUSED(registered);
}

} // namespace varnesk
