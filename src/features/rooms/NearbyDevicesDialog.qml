import QtQuick
import QtQuick.Controls
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Rooms

// The nearby-devices list in a fixed box; a press outside or Escape closes it.
Popup {
    id: dialog

    signal joinClicked()

    objectName: "nearbyDevicesDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: 320
    height: 520
    background: Rectangle {
        radius: 16
        color: list.color
    }
    Overlay.modal: Rectangle {
        color: AppTheme.scrim
    }
    contentItem: Item {
        clip: true
        ConversationList {
            id: list

            anchors.fill: parent
            anchors.margins: 4
            onJoinClicked: dialog.joinClicked()
        }
    }
}
