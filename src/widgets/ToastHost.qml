import QtQuick
import Varnesk.Theme
import Varnesk.Widgets

// Shows the message of the engine's ToastCenter, floating at the bottom of its parent.
Item {
    anchors.fill: parent

    Rectangle {
        objectName: "toast"
        visible: ToastCenter.shown
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, text.implicitWidth + 32)
        height: text.implicitHeight + 24
        radius: 12
        color: AppTheme.snackBackground
        Accessible.role: Accessible.AlertMessage
        Accessible.name: ToastCenter.message

        PlainLabel {
            id: text

            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.parent.width - 64)
            text: ToastCenter.message
            wrapMode: Text.Wrap
            textStyle: ({ pixelSize: 14, weight: 400, lineHeight: 1.4, color: AppTheme.snackText })
        }
    }
}
