#include "widgets/widgetsmodule.h"

#include "theme/thememodule.h"

#include <QtGlobal>

// Generated with the QML module of this layer.
extern void qml_register_types_Varnesk_Widgets();

namespace varnesk {

void registerWidgetsModule(QQmlEngine &engine)
{
    registerThemeModule(engine);
    static const bool registered = (qml_register_types_Varnesk_Widgets(), true);
    Q_UNUSED(registered);
}

} // namespace varnesk
