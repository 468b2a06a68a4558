/*
 * Turns a QML file from the program's resources into a view item inside a given window. The
 * module's types are registered first, then the component is loaded and created with its initial
 * properties. Only a QQuickItem is handed to the caller; any other outcome ends in a StateError.
 */
#include "app/qmlroot.h"

#include "features/shell/shellmodule.h"
#include "framework/errors.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

// Generated with the QML module of this layer.
extern void qml_register_types_Varnesk_App();

using namespace Qt::StringLiterals;

namespace varnesk {

std::unique_ptr<QQuickItem> createQmlRoot(QQmlEngine &engine, QQuickWindow &window,
                                          const QString &fileName, const QVariantMap &properties)
{
    // The module's types live in this static library, which has no plug-in to load them.
    static const bool registered = (qml_register_types_Varnesk_App(), true);
    Q_UNUSED(registered);
    registerShellModule(engine);

    QQmlComponent component(&engine, QUrl(u"qrc:/Varnesk/App/qml/"_s + fileName));
    // A component that is not ready, for example after a syntax error, gives null, so the check
    // below catches both that and a root of another type.
    std::unique_ptr<QObject> object(component.isReady()
                                        ? component.createWithInitialProperties(properties)
                                        : nullptr);
    auto *item = qobject_cast<QQuickItem *>(object.get());
    if (!item) {
        const QString errors = component.isError() ? component.errorString().trimmed()
                                                   : u"the root is not a view item"_s;
        throw StateError(u"Cannot create "_s + fileName + u": "_s + errors);
    }
    // The returned pointer becomes the sole owner: CppOwnership keeps the QML engine from
    // collecting the item, and the parent item set below places it in the scene without owning it.
    object.release();
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParentItem(window.contentItem());
    return std::unique_ptr<QQuickItem>(item);
}

} // namespace varnesk
