/*
 * Registers the modules the chat views import for each engine, then this folder's own QML types.
 */
#include "features/chat/chatmodule.h"

#include "features/media/mediamodule.h"
#include "features/rooms/roomsmodule.h"
#include "widgets/widgetsmodule.h"

#include <QtGlobal>

// Generated with the QML module of this folder.
extern void qml_register_types_Varnesk_Chat();

namespace varnesk {

void registerChatModule(QQmlEngine &engine)
{
    registerWidgetsModule(engine);
    registerMediaModule(engine);
    registerRoomsModule(engine);
    // The static's initialiser runs on the first call alone, whichever engine comes.
    static const bool registered = (qml_register_types_Varnesk_Chat(), true);
    Q_UNUSED(registered);
}

} // namespace varnesk
