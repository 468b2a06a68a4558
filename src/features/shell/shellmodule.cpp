#include "features/shell/shellmodule.h"

#include "widgets/widgetsmodule.h"

#include <QtGlobal>

// Generated with the QML module of this layer.
extern void qml_register_types_Varnesk_Shell();

namespace varnesk {

void registerShellModule(QQmlEngine &engine)
{
    registerWidgetsModule(engine);
    static const bool registered = (qml_register_types_Varnesk_Shell(), true);
    Q_UNUSED(registered);
}

} // namespace varnesk
