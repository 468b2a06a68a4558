import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Chat
import Varnesk.Rooms
import Varnesk.Settings
import Varnesk.Shell

// The main view for narrow screens: the room drawer beside the chat pane on a wide landscape
// view, else sliding in over it; the settings page comes as a full page of its own.
Rectangle {
    id: root

    readonly property alias shell: shell
    readonly property alias drawer: slideIn
    readonly property alias stack: stack

    objectName: "mobileShell"
    color: AppTheme.pageBackground

    MobileShellViewModel {
        id: shell

        width: root.width
        height: root.height
        onReceiveRequestOpened: request => receiveDialog.createObject(root, { request: request }).open()
        onJoinRequestOpened: request => approvalDialog.createObject(root, { request: request }).open()
        onCloseDrawerRequested: slideIn.close()
        onSettingsPageRequested: stack.push(settingsPage)
        onJoinDialogRequested: joinDialog.createObject(root).open()
    }
    Binding {
        target: AppTheme
        property: "mode"
        value: shell.themeMode
    }

    StackView {
        id: stack

        objectName: "mobileStack"
        anchors.fill: parent
        initialItem: Item {
            objectName: "mobileMain"

            Loader {
                objectName: "mobileLayout"
                anchors.fill: parent
                sourceComponent: shell.sideBySide ? sideBySideLayout : drawerLayout
            }
        }
    }

    Component {
        id: sideBySideLayout

        Row {
            objectName: "sideBySideLayout"

            MobileRoomDrawer {
                objectName: "fixedRoomDrawer"
                width: shell.paneWidth
                height: parent.height
                onJoinClicked: shell.openJoin()
                onRoomSelected: shell.roomChosen()
            }
            Rectangle {
                objectName: "paneDivider"
                width: 1
                height: parent.height
                color: AppTheme.divider
            }
            Loader {
                width: parent.width - shell.paneWidth - 1
                height: parent.height
                sourceComponent: shell.hasRoom ? chatWithSettings : spinner
            }
        }
    }
    Component {
        id: drawerLayout

        Loader {
            objectName: "drawerLayout"
            sourceComponent: shell.hasRoom ? chatWithRooms : spinner
        }
    }
    Component {
        id: chatWithSettings

        RoomChatView {
            objectName: "mobileRoomPane"
            roomId: shell.selectedRoomId
            desktopLayout: false
            settingsAction: true
            onOpenSettings: shell.openSettings()
        }
    }
    Component {
        id: chatWithRooms

        RoomChatView {
            objectName: "mobileRoomPane"
            roomId: shell.selectedRoomId
            desktopLayout: false
            roomsAction: true
            onOpenRooms: slideIn.open()
        }
    }
    Component {
        id: spinner

        Item {
            AppBusyIndicator {
                objectName: "mobileSpinner"
                anchors.centerIn: parent
                running: true
            }
        }
    }

    Drawer {
        id: slideIn

        objectName: "slideInDrawer"
        width: shell.drawerWidth
        height: root.height
        interactive: !shell.sideBySide
        padding: 0

        MobileRoomDrawer {
            objectName: "slideInRoomDrawer"
            anchors.fill: parent
            showSettings: true
            onSettingsClicked: shell.openSettings()
            onJoinClicked: shell.openJoin()
            onRoomSelected: shell.roomChosen()
        }
    }

    // The page leaves by its own back button.
    Component {
        id: settingsPage

        SettingsPage {
            objectName: "mobileSettingsPage"
            canPop: true
            onBackClicked: stack.pop()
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
        id: receiveDialog

        ReceiveRequestDialog {
            onClosed: destroy()
        }
    }
}
