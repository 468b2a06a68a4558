#pragma once

#include <QObject>
#include <QQmlEngine>

namespace varnesk {

// Qt 6.4 shows every popup to assistive technology as a dialog: the item that stands for the
// popup takes its role from the popup's type alone, and Accessible properties declared on a
// Popup never reach it. A view calls these each time its popup opens (the toolkit sets the
// item up again when a reader connects).
class PopupAccessibility : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Names the dialog that stands for the popup.
    Q_INVOKABLE void name(QObject *popup, const QString &name) const;
    // Leaves the dialog out, so that the popup's content item, with the Accessible role and
    // name it declares, stands for the popup (a menu reads as a menu).
    Q_INVOKABLE void standIn(QObject *popup) const;
};

} // namespace varnesk
