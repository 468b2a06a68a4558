#include "features/rooms/roomsmodule.h"

#include "widgets/widgetsmodule.h"

#include <QtGlobal>

// Generated with the QML module of this folder.
extern void qml_register_types_Varnesk_Rooms();

namespace varnesk {

void registerRoomsModule(QQmlEngine &engine)
{
    registerWidgetsModule(engine);
    static const bool registered = (qml_register_types_Varnesk_Rooms(), true);
    Q_UNUSED(registered);
}

} // namespace varnesk
