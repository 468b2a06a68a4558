#include "features/media/mediamodule.h"

#include "widgets/widgetsmodule.h"

#include <QtGlobal>

// Generated with the QML module of this folder.
extern void qml_register_types_Varnesk_Media();

namespace varnesk {

void registerMediaModule(QQmlEngine &engine)
{
    registerWidgetsModule(engine);
    static const bool registered = (qml_register_types_Varnesk_Media(), true);
    Q_UNUSED(registered);
}

} // namespace varnesk
