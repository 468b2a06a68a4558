import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Rooms

// Joins a room hosted by another device: its address, a pick among its rooms, the owner's
// decision. A press outside or Escape closes it at any time; a request already sent goes on.
AppDialog {
    id: dialog

    // The dialog's own unless one is given.
    property JoinRoomViewModel join: JoinRoomViewModel {}

    objectName: "joinRoomDialog"
    heading: dialog.join.texts.title
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: field.forceActiveFocus()
    onClosed: dialog.join.dismiss()

    Connections {
        target: dialog.join

        function onCloseRequested() { dialog.close() }
    }

    contentItem: Item {
        implicitWidth: 360
        implicitHeight: body.implicitHeight

        Column {
            id: body

            width: parent.width
            spacing: 0

            Column {
                width: parent.width
                visible: dialog.join.scannerOffered && !dialog.join.showPicker
                spacing: 16
                FilledButton {
                    objectName: "scanButton"
                    width: parent.width
                    glyph: Icons.scanQr
                    text: dialog.join.texts.scanToJoin
                    enabled: !dialog.join.busy
                    onClicked: dialog.join.scanAndJoin()
                }
                PlainLabel {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: dialog.join.texts.orEnterManually
                    color: AppTheme.secondaryText
                }
                Item { width: 1; height: 1 }
            }
            AppTextField {
                id: field

                objectName: "endpointField"
                width: parent.width
                label: dialog.join.texts.deviceIp
                visible: !dialog.join.showPicker
                placeholderText: "192.168.1.8:53317"
                enabled: !dialog.join.busy
                text: dialog.join.endpoint
                onTextEdited: dialog.join.endpoint = text
                onAccepted: dialog.join.joinManually()
            }
            Column {
                width: parent.width
                visible: dialog.join.showPicker
                spacing: 4
                PlainLabel {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: dialog.join.texts.pickRoom
                    color: AppTheme.secondaryText
                }
                Repeater {
                    model: dialog.join.rooms
                    delegate: Rectangle {
                        id: pickRow

                        required property var modelData

                        objectName: "pickRoom_" + modelData.roomId
                        width: parent.width
                        height: 48
                        radius: 10
                        color: pickHover.hovered ? AppTheme.mutedFill : "transparent"
                        enabled: !dialog.join.busy
                        opacity: enabled ? 1 : 0.5
                        Row {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            Glyph {
                                icon: Icons.room
                                size: 20
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            PlainLabel {
                                text: pickRow.modelData.name
                                anchors.verticalCenter: parent.verticalCenter
                                // One line's height, so it centres on the icon.
                                textStyle: ({ pixelSize: AppTheme.bodyMedium.pixelSize, weight: AppTheme.bodyMedium.weight,
                                              lineHeight: 1.0, color: AppTheme.bodyMedium.color })
                            }
                        }
                        HoverHandler {
                            id: pickHover
                        }
                        TapHandler {
                            onTapped: dialog.join.pickRoom(pickRow.modelData.roomId)
                        }
                    }
                }
            }
            Item { width: 1; height: dialog.join.busy ? (dialog.join.showPicker ? 8 : 16) : 0 }
            AppProgressBar {
                objectName: "joinProgress"
                width: parent.width
                visible: dialog.join.busy
                indeterminate: true
            }
            Item { width: 1; height: dialog.join.awaitingApproval ? 8 : 0 }
            PlainLabel {
                objectName: "waitingText"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: dialog.join.busy && dialog.join.awaitingApproval
                text: dialog.join.texts.waitingForApproval
                color: AppTheme.secondaryText
            }
        }
    }


    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        FilledButton {
            objectName: "joinButton"
            visible: !dialog.join.showPicker
            text: dialog.join.texts.join
            enabled: !dialog.join.busy
            onClicked: dialog.join.joinManually()
        }
        TextButton {
            objectName: "cancelButton"
            text: dialog.join.texts.cancel
            enabled: !dialog.join.busy
            onClicked: dialog.close()
        }
    }
}
