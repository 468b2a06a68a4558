import QtQuick
import Varnesk.Widgets

// The right-click menu of a text field. The press still reaches the field (passive grab).
Item {
    id: root

    property Item field
    property alias customPaste: menu.customPaste

    signal paste()

    anchors.fill: parent

    TextFieldMenu {
        id: menu

        field: root.field
        onPasteRequested: root.paste()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        grabPermissions: PointerHandler.TakeOverForbidden
        gesturePolicy: TapHandler.DragThreshold
        onPressedChanged: if (pressed) menu.open(point.scenePosition.x, point.scenePosition.y)
    }
}
