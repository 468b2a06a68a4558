import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Varnesk.Theme
import Varnesk.Widgets

// Shows the message of the engine's ToastCenter, floating at the bottom of the window above
// every dialog and its dim. It never takes the keyboard focus.
Item {
    anchors.fill: parent

    Popup {
        id: toast

        parent: T.Overlay.overlay
        visible: ToastCenter.shown
        // Above the dialogs and menus, which stand at 0.
        z: 100
        modal: false
        closePolicy: Popup.NoAutoClose
        x: 16
        y: parent ? parent.height - 24 - height : 0
        width: parent ? parent.width - 32 : 0
        padding: 0
        background: Rectangle {
            objectName: "toast"
            radius: 12
            color: AppTheme.snackBackground
        }
        contentItem: PlainLabel {
            id: label

            // A proportional line height puts its extra space below the glyphs; half of it
            // moves above them, so the text stands in the middle.
            readonly property real shift: (lineHeight - 1) * metrics.height / 2

            objectName: "toastText"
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
