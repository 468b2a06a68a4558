#pragma once

#include <QObject>
#include <QQmlEngine>

namespace varnesk {

// Qt 6.4 shows every popup to assistive technology as an unnamed dialog: the item that stands
// for it takes its role from the popup's type, and the Accessible properties declared on a
// Popup never reach it. present() gives that item the role and name a view means, each time
// the popup opens (the toolkit sets its own role again when a reader connects).
class PopupAccessibility : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // role is an Accessible.Role; an empty name leaves the name as it is.
    Q_INVOKABLE void present(QObject *popup, int role, const QString &name) const;
};

} // namespace varnesk
