import QtQuick
import QtQuick.Templates as T
import Varnesk.Theme
import Varnesk.Widgets

// Shows the message of the engine's ToastCenter, floating at the bottom of the window above
// every dialog and its dim. It takes neither the keyboard focus nor a press: what lies under it
// stays usable.
Item {
    id: host

    anchors.fill: parent

    Item {
        // In the window's overlay while shown, above the dialogs and menus, which stand at 0.
        parent: ToastCenter.shown && T.Overlay.overlay ? T.Overlay.overlay : host
        anchors.fill: parent
        z: 100
        visible: ToastCenter.shown

        Rectangle {
            objectName: "toast"
            x: 16
            Accessible.role: Accessible.AlertMessage
            Accessible.name: ToastCenter.message
            width: parent.width - 32
            height: label.implicitHeight
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            radius: 12
            color: AppTheme.snackBackground

            PlainLabel {
                id: label

                // A proportional line height puts its extra space below the glyphs; half of it
                // moves above them, so the text stands in the middle.
                readonly property real shift: (lineHeight - 1) * metrics.height / 2

                objectName: "toastText"
                width: parent.width
                leftPadding: 16
                rightPadding: 16
                topPadding: 14 + shift
                bottomPadding: 14 - shift
                text: ToastCenter.message
                wrapMode: Text.Wrap
                textStyle: ({ pixelSize: 14, weight: 400, lineHeight: 1.4, color: AppTheme.snackText })

                FontMetrics {
                    id: metrics

                    font: label.font
                }
            }
        }
    }
}
