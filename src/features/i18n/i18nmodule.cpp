#include "features/i18n/i18nmodule.h"

#include "theme/thememodule.h"

#include <QtGlobal>

// Generated with the QML module of this folder.
extern void qml_register_types_Varnesk_I18n();

namespace varnesk {

void registerI18nModule(QQmlEngine &engine)
{
    registerThemeModule(engine);
    static const bool registered = (qml_register_types_Varnesk_I18n(), true);
    Q_UNUSED(registered);
}

} // namespace varnesk
