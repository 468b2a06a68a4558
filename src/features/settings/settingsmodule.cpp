#include "features/settings/settingsmodule.h"

#include "widgets/widgetsmodule.h"

#include <QtGlobal>

// Generated with the QML module of this folder.
extern void qml_register_types_Varnesk_Settings();

namespace varnesk {

void registerSettingsModule(QQmlEngine &engine)
{
    registerWidgetsModule(engine);
    static const bool registered = (qml_register_types_Varnesk_Settings(), true);
    Q_UNUSED(registered);
}

} // namespace varnesk
