#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace varnesk {

// Creates a root view of this module (a file name such as "MyApp.qml") in the engine and puts it
// into the window's content, which it fills. Throws a StateError with the engine's messages when
// the view cannot be created.
std::unique_ptr<QQuickItem> createQmlRoot(QQmlEngine &engine, QQuickWindow &window,
                                          const QString &fileName,
                                          const QVariantMap &properties = {});

} // namespace varnesk
