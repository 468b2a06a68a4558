import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Shell

// The main view of the desktop build: the rail's column, a divider and one pane.
Rectangle {
    id: root

    readonly property alias shell: shell

    color: AppTheme.pageBackground

    ShellViewModel {
        id: shell

        onReceiveRequestOpened: request => receiveDialog.createObject(root, { request: request }).open()
    }
    Binding {
        target: AppTheme
        property: "mode"
        value: shell.themeMode
    }

    Row {
        anchors.fill: parent

        // The room rail takes this column.
        Item {
            objectName: "railSlot"
            width: 68
            height: parent.height
        }
        Rectangle {
            width: 1
            height: parent.height
            color: AppTheme.divider
        }
        Item {
            id: pane

            objectName: "pane"
            width: parent.width - 69
            height: parent.height

            BusyIndicator {
                objectName: "roomsSpinner"
                anchors.centerIn: parent
                visible: shell.paneKind === "spinner"
                running: visible
            }
            EmptyState {
                objectName: "emptyState"
                anchors.fill: parent
                visible: shell.paneKind === "empty"
            }
            Rectangle {
                objectName: "roomPane"
                anchors.fill: parent
                visible: shell.paneKind === "room"
                color: AppTheme.pageBackground

                PlainLabel {
                    objectName: "roomName"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 48)
                    elide: Text.ElideRight
                    text: shell.selectedRoomName
                    textStyle: AppTheme.titleMedium
                }
            }
        }
    }

    Component {
        id: receiveDialog

        ReceiveRequestDialog {
            onClosed: destroy()
        }
    }
}
