import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Window
import Qt.labs.qmlmodels
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Chat
import Varnesk.Rooms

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
    // The narrow-screen shell lays its pane out in the narrow form.
    property bool desktopLayout: true

    signal openRooms()
    signal openSettings()

    objectName: "roomChatView"
    color: AppTheme.pageBackground

    RoomChatViewModel {
        id: chat

        dark: AppTheme.dark
        header.desktopLayout: pane.desktopLayout
        // Rows far above the newest let go while the list follows it.
        timeline.followingEnd: follower.pinned
        onFocusCleared: pane.forceActiveFocus()
        onDeviceListRequested: (roomId) => deviceListDialog.createObject(pane, { roomId: roomId }).open()
        onInviteRequested: (inviteUri, factText) =>
            inviteDialog.createObject(pane, { inviteUri: inviteUri, factText: factText }).open()
    }

    Column {
        anchors.fill: parent

        RoomHeader {
            id: header

            width: parent.width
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
                    chat.messageActions.openBackgroundMenu(at.x, at.y)
                }
            }
            ListView {
                id: timeline

                readonly property real maxExtent: follower.maxExtent
                readonly property real bubbleWidth: width - leftMargin - rightMargin
                readonly property real maxBubbleWidth:
                    Math.round((pane.Window.window ? pane.Window.window.width : pane.width) * 0.55)

                objectName: "timeline"
                anchors.fill: parent
                Accessible.role: Accessible.List
                leftMargin: 16
                rightMargin: 16
                topMargin: 12
                bottomMargin: 12
                clip: true
                reuseItems: true
                cacheBuffer: 200
                boundsBehavior: Flickable.StopAtBounds
                model: chat.timeline.messages
                visible: count > 0 && chat.timeline.loadError === ""
                // One delegate per kind of row, each made whole by the list, so a bubble's height
                // is known when the list places it.
                delegate: DelegateChooser {
                    role: "kind"

                    DelegateChoice {
                        roleValue: MessageListModel.TextKind
                        TextBubble {
                            chat: pane.chat
                            width: timeline.bubbleWidth
                            maxBubbleWidth: timeline.maxBubbleWidth
                        }
                    }
                    DelegateChoice {
                        roleValue: MessageListModel.FileKind
                        FileBubble {
                            chat: pane.chat
                            width: timeline.bubbleWidth
                            maxBubbleWidth: timeline.maxBubbleWidth
                        }
                    }
                    DelegateChoice {
                        roleValue: MessageListModel.TextAndFileKind
                        TextAndFileBubble {
                            chat: pane.chat
                            width: timeline.bubbleWidth
                            maxBubbleWidth: timeline.maxBubbleWidth
                        }
                    }
                }

                TimelineFollower {
                    id: follower

                    key: chat.roomId
                    count: timeline.count
                    contentY: timeline.contentY
                    originY: timeline.originY
                    contentHeight: timeline.contentHeight
                    topMargin: timeline.topMargin
                    bottomMargin: timeline.bottomMargin
                    height: timeline.height
                    moving: timeline.moving
                    held: scrollBar.pressed
                    atStart: chat.timeline.atStart
                    holdingTop: timeline.heldTopId !== ""
                    // positionViewAtEnd() lays out the last bubbles but stops the last one at the
                    // view's edge, short of the bottom margin; the extent it has just measured is
                    // the true end.
                    onJumpRequested: {
                        timeline.positionViewAtEnd()
                        timeline.contentY = timeline.originY - timeline.topMargin + follower.maxExtent
                    }
                    onOlderWanted: chat.timeline.loadOlder()
                }
                Connections {
                    target: chat.timeline.messages

                    function onRowsAboutToBeInserted(parent, first, last) {
                        follower.takePin()
                        timeline.holdTop(first)
                    }
                    // The list lays the rows out later: its place is set once it has them.
                    function onRowsInserted(parent, first, last) {
                        if (timeline.heldTopId !== "")
                            Qt.callLater(timeline.restoreTop)
                    }
                    function onRowsAboutToBeRemoved() { follower.takePin() }
                    function onRowsAboutToBeMoved() { follower.takePin() }
                    function onDataChanged() { follower.rowsChanged() }
                }
                // Brings the message at row into view and gives it the focus; false past either end.
                function focusMessage(row) {
                    if (row < 0 || row >= count)
                        return false
                    positionViewAtIndex(row, ListView.Contain)
                    const item = itemAtIndex(row)
                    if (item)
                        item.forceActiveFocus(Qt.TabFocusReason)
                    return item !== null
                }
                // The message a screenful away from row: as many rows on as the view shows now.
                function focusPage(row, down) {
                    const middle = bubbleWidth / 2
                    const first = indexAt(middle, contentY)
                    const last = indexAt(middle, contentY + height - 1)
                    const page = first >= 0 && last > first ? last - first : 1
                    return focusMessage(Math.max(0, Math.min(count - 1, row + (down ? page : -page))))
                }
                // Rows read above the first one leave the row the user sees where it stood: the
                // list alone keeps its offset and shows the new rows in its place.
                property string heldTopId: ""
                property real heldTopDelta: 0
                function holdTop(first) {
                    heldTopId = ""
                    const top = first === 0 && count > 0 && !follower.pinned ? itemAtIndex(0) : null
                    if (top) {
                        heldTopId = top.messageId
                        heldTopDelta = top.y - contentY
                    }
                }
                function restoreTop() {
                    const row = heldTopId === "" ? -1 : chat.timeline.messages.rowOf(heldTopId)
                    heldTopId = ""
                    if (row < 0)
                        return
                    positionViewAtIndex(row, ListView.Beginning)
                    const top = itemAtIndex(row)
                    if (top)
                        contentY = top.y - heldTopDelta
                }
                onMovementStarted: follower.movementStarted()
                onMovementEnded: follower.movementEnded()
                ScrollBar.vertical: AppScrollBar {
                    id: scrollBar
                }
            }
            AppBusyIndicator {
                anchors.centerIn: parent
                visible: chat.timeline.loading
                running: visible
            }
            PlainLabel {
                objectName: "loadError"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                wrapMode: Text.Wrap
                visible: chat.timeline.loadError !== ""
                text: chat.timeline.loadError
            }
            EmptyChatPlaceholder {
                objectName: "emptyChat"
                anchors.centerIn: parent
                visible: timeline.count === 0 && !chat.timeline.loading && chat.timeline.loadError === ""
                title: chat.timeline.texts.emptyTitle
                subtitle: chat.timeline.texts.emptySubtitle
                desktopHint: chat.timeline.texts.emptyDesktopHint
                dropText: chat.timeline.texts.dropFilesHere
                desktopLayout: pane.desktopLayout
            }
            // A left tap anywhere takes the focus from the field. Above the list, since the list
            // takes every press it gets; the grab is passive, so the press still reaches it.
            // A long press opens the menu a right press there opens: a bubble's on its box,
            // else the area's.
            Item {
                anchors.fill: parent
                TapHandler {
                    objectName: "timelineTap"
                    acceptedButtons: Qt.LeftButton
                    grabPermissions: PointerHandler.ApprovesTakeOverByAnything
                    gesturePolicy: TapHandler.DragThreshold
                    onTapped: pane.forceActiveFocus()
                    onLongPressed: {
                        const at = parent.mapToItem(null, point.position.x, point.position.y)
                        const inList = parent.mapToItem(timeline, point.position.x, point.position.y)
                        const row = timeline.visible
                            ? timeline.itemAt(inList.x + timeline.contentX, inList.y + timeline.contentY) : null
                        if (row && row.boxContains(at))
                            chat.messageActions.openBubbleMenu(row.messageId, at.x, at.y)
                        else
                            chat.messageActions.openBackgroundMenu(at.x, at.y)
                    }
                }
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
            follower.focusEntered()
            focusJump.frames = 2
            if (pane.Window.window)
                pane.Window.window.update()
        }
    }
    Connections {
        id: focusJump

        property int frames: 0

        target: pane.Window.window
        enabled: frames > 0

        function onFrameSwapped() {
            // An idle window draws no frame: ask for the next one.
            if (--focusJump.frames > 0) {
                pane.Window.window.update()
                return
            }
            follower.focusSettled()
        }
    }

    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: chat.composer.dragHover = true
        onExited: chat.composer.dragHover = false
        onDropped: (drop) => {
            chat.composer.dragHover = false
            chat.composer.dropUrls(drop.urls)
            drop.accept(Qt.CopyAction)
        }
    }
    Rectangle {
        objectName: "dropOverlay"
        anchors.fill: parent
        enabled: false
        visible: chat.composer.dragHover
        color: AppTheme.dropOverlay
        Glyph {
            anchors.centerIn: parent
            icon: "\uE318"
            size: 48
            color: AppTheme.brandGreen
        }
        DottedDropBorder {
            anchors.fill: parent
            color: AppTheme.brandGreen
        }
    }

    Component {
        id: deviceListDialog

        Popup {
            id: devices

            required property string roomId

            objectName: "deviceListDialog"
            focus: true
            parent: T.Overlay.overlay
            anchors.centerIn: parent
            modal: true
            padding: 0
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            background: Rectangle {
                radius: 16
                color: AppTheme.dialogBackground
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
            onOpened: PopupAccessibility.name(devices, chat.header.texts.deviceList)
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
