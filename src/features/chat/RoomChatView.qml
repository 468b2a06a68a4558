import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Shell

// The pane of one room: header, timeline, send bar; files dropped anywhere on it are sent.
Rectangle {
    id: pane

    property alias roomId: chat.roomId
    readonly property alias chat: chat
    readonly property alias timeline: timeline
    readonly property alias sendBar: sendBar
    // The narrow-screen shell's actions: the rooms button leads the header, settings joins the
    // commands. The desktop shell gives neither.
    property bool roomsAction: false
    property bool settingsAction: false

    signal openRooms()
    signal openSettings()

    objectName: "roomChatView"
    color: AppTheme.dark ? "#FF111111" : "#FFFFFFFF"

    RoomChatViewModel {
        id: chat

        dark: AppTheme.dark
        onFocusCleared: pane.forceActiveFocus()
        onRoomIdChanged: {
            timeline.positioned = false
            timeline.wasPinned = true
        }
        onDeviceListRequested: (roomId) => deviceListDialog.createObject(pane, { roomId: roomId }).open()
        onInviteRequested: (inviteUri, factText) =>
            inviteDialog.createObject(pane, { inviteUri: inviteUri, factText: factText }).open()
    }

    Column {
        anchors.fill: parent

        RoomHeader {
            id: header

            width: parent.width
            height: 52
            chat: pane.chat
            roomsAction: pane.roomsAction
            settingsAction: pane.settingsAction
            onRoomsClicked: pane.openRooms()
            onSettingsClicked: pane.openSettings()
        }
        Rectangle { width: parent.width; height: 1; color: AppTheme.divider }
        Item {
            id: area

            objectName: "timelineArea"
            width: parent.width
            height: pane.height - header.height - sendBar.height - 2

            // Beneath the list: a right press that no bubble took opens the area's menu.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onPressed: (mouse) => {
                    const at = mapToItem(null, mouse.x, mouse.y)
                    chat.openBackgroundMenu(at.x, at.y)
                }
            }
            ListView {
                id: timeline

                // False until the list has stood at its end once for this room.
                property bool positioned: false
                property bool wasPinned: true
                readonly property real offset: contentY - originY
                readonly property real maxExtent: Math.max(0, contentHeight + topMargin + bottomMargin - height)

                function takePin() {
                    wasPinned = chat.isPinned(positioned, offset + topMargin, maxExtent)
                }
                function follow() {
                    if (chat.follows(wasPinned, count > 0, offset + topMargin, maxExtent))
                        positionViewAtEnd()
                    positioned = count > 0
                }

                objectName: "timeline"
                anchors.fill: parent
                leftMargin: 16
                rightMargin: 16
                topMargin: 12
                bottomMargin: 12
                clip: true
                reuseItems: true
                cacheBuffer: 200
                boundsBehavior: Flickable.StopAtBounds
                model: chat.messages
                visible: count > 0 && chat.loadError === ""
                delegate: MessageBubble {
                    chat: pane.chat
                    width: timeline.width - timeline.leftMargin - timeline.rightMargin
                    maxBubbleWidth: Math.round((pane.Window.window ? pane.Window.window.width : pane.width) * 0.55)
                }
                onCountChanged: Qt.callLater(follow)
                onContentHeightChanged: if (wasPinned) Qt.callLater(follow)

                Connections {
                    target: chat.messages

                    function onRowsAboutToBeInserted() { timeline.takePin() }
                    function onRowsAboutToBeRemoved() { timeline.takePin() }
                    function onDataChanged() { timeline.takePin(); Qt.callLater(timeline.follow) }
                }
                onMovementEnded: takePin()
                ScrollBar.vertical: ScrollBar {}
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: chat.loading
                running: visible
            }
            PlainLabel {
                objectName: "loadError"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                wrapMode: Text.Wrap
                visible: chat.loadError !== ""
                text: chat.loadError
            }
            EmptyChatPlaceholder {
                objectName: "emptyChat"
                anchors.centerIn: parent
                visible: timeline.count === 0 && !chat.loading && chat.loadError === ""
                title: chat.labels.emptyTitle
                subtitle: chat.labels.emptySubtitle
                desktopHint: chat.labels.emptyDesktopHint
                dropText: chat.labels.dropFilesHere
            }
            // A left tap anywhere takes the focus from the field.
            TapHandler {
                acceptedButtons: Qt.LeftButton
                grabPermissions: PointerHandler.ApprovesTakeOverByAnything
                gesturePolicy: TapHandler.DragThreshold
                onTapped: pane.forceActiveFocus()
            }
        }
        Rectangle { width: parent.width; height: 1; color: AppTheme.divider }
        RoomSendBar {
            id: sendBar

            width: parent.width
            height: 60
            chat: pane.chat
        }
    }

    // Focus in the field keeps the end in view, two frames later.
    Connections {
        target: sendBar.field

        function onActiveFocusChanged() {
            if (!sendBar.field.activeFocus)
                return
            focusJump.pinned = chat.isPinned(timeline.positioned, timeline.offset + timeline.topMargin, timeline.maxExtent)
            focusJump.frames = 2
        }
    }
    Connections {
        id: focusJump

        property bool pinned: false
        property int frames: 0

        target: pane.Window.window
        enabled: frames > 0

        function onFrameSwapped() {
            if (--focusJump.frames > 0)
                return
            if (focusJump.pinned && timeline.positioned)
                timeline.positionViewAtEnd()
        }
    }

    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: chat.dragHover = true
        onExited: chat.dragHover = false
        onDropped: (drop) => {
            chat.dragHover = false
            chat.dropUrls(drop.urls)
            drop.accept(Qt.CopyAction)
        }
    }
    Rectangle {
        objectName: "dropOverlay"
        anchors.fill: parent
        enabled: false
        visible: chat.dragHover
        color: "#1407C160"
        Glyph {
            anchors.centerIn: parent
            icon: "\uE318"
            size: 48
            color: "#FF07C160"
        }
        DottedDropBorder {
            anchors.fill: parent
            color: "#FF07C160"
        }
    }

    Component {
        id: deviceListDialog

        Popup {
            id: devices

            required property string roomId

            objectName: "deviceListDialog"
            focus: true
            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            padding: 0
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            background: Rectangle {
                radius: 16
                color: AppTheme.dark ? "#FF1E1E1E" : "#FFFFFFFF"
            }
            contentItem: Item {
                implicitWidth: 260
                implicitHeight: 520
                RoomDeviceList {
                    anchors.fill: parent
                    radius: 16
                    clip: true
                    roomId: devices.roomId
                }
            }
            onClosed: destroy()
        }
    }
    Component {
        id: inviteDialog

        RoomInviteDialog {
            onClosed: destroy()
        }
    }
}
