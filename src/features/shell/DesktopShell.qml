import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Chat
import Varnesk.Rooms
import Varnesk.Settings
import Varnesk.Shell

// The main view of the desktop build: the rail's column, a divider and one pane.
Rectangle {
    id: root

    readonly property alias shell: shell

    color: AppTheme.pageBackground

    ShellViewModel {
        id: shell

        onReceiveRequestOpened: request => receiveDialog.createObject(root, { request: request }).open()
        onJoinRequestOpened: request => approvalDialog.createObject(root, { request: request }).open()
    }
    Binding {
        target: AppTheme
        property: "mode"
        value: shell.themeMode
    }

    Row {
        anchors.fill: parent

        RoomRail {
            objectName: "roomRail"
            height: parent.height
            settingsActive: shell.settingsOpen
            onSettingsClicked: shell.toggleSettings()
            onJoinClicked: joinDialog.createObject(root).open()
            onRoomSelected: roomId => shell.roomChosen(roomId)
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

            AppBusyIndicator {
                objectName: "roomsSpinner"
                anchors.centerIn: parent
                visible: shell.paneKind === "spinner"
                running: visible
            }
            EmptyState {
                objectName: "emptyState"
                anchors.fill: parent
                visible: shell.paneKind === "empty"
                onJoinClicked: joinDialog.createObject(root).open()
                onNearbyClicked: nearbyDialog.createObject(root).open()
            }
            // A new page at every open: its own switches start on again.
            Loader {
                objectName: "settingsPane"
                anchors.fill: parent
                active: shell.paneKind === "settings"
                sourceComponent: SettingsPage {
                    objectName: "settingsPage"
                    closable: true
                    onCloseClicked: shell.closeSettings()
                }
            }
            RoomChatView {
                objectName: "roomPane"
                anchors.fill: parent
                visible: shell.paneKind === "room"
                roomId: shell.selectedRoomId
            }
        }
    }

    Component {
        id: joinDialog

        JoinRoomDialog {
            onClosed: destroy()
        }
    }
    Component {
        id: approvalDialog

        RoomJoinRequestDialog {
            onClosed: destroy()
        }
    }
    Component {
        id: nearbyDialog

        NearbyDevicesDialog {
            id: nearby

            onJoinClicked: joinDialog.createObject(root).open()
            onClosed: nearby.destroy()
        }
    }
    Component {
        id: receiveDialog

        ReceiveRequestDialog {
            onClosed: destroy()
        }
    }
}
