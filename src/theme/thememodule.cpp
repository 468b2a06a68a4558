#include "theme/thememodule.h"

#include <QQmlEngine>
#include <QQuickStyle>

// Generated with the QML module of this layer.
extern void qml_register_types_Varnesk_Theme();

using namespace Qt::StringLiterals;

namespace varnesk {

void registerThemeModule(QQmlEngine &engine)
{
    static const bool registered = [] {
        QQuickStyle::setStyle(u"Basic"_s);
        qml_register_types_Varnesk_Theme();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(u"qrc:/"_s);
}

} // namespace varnesk
