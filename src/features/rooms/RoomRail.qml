import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Rooms

// The column of rooms at the window's left edge, with the join and settings buttons.
Rectangle {
    id: rail

    property bool settingsActive: false
    readonly property alias model: rail_vm

    signal settingsClicked()
    signal joinClicked()
    signal roomSelected(string roomId)

    width: 68
    color: rail_vm.background

    RoomRailViewModel {
        id: rail_vm

        dark: AppTheme.dark
        onRoomSelected: roomId => rail.roomSelected(roomId)
    }

    component ActionButton: Item {
        id: button

        property string icon
        property int iconSize: 20
        property string tip
        property bool active: false

        signal clicked()

        width: 68
        height: 44

        IconButton {
            x: 12
            width: 44
            height: 44
            radius: 14
            text: button.tip
            glyph: button.icon
            glyphSize: button.iconSize
            fill: (rail_vm.dark, rail_vm.buttonBackground(button.active, hovered))
            glyphColor: (rail_vm.dark, rail_vm.buttonIcon(button.active, hovered))
            onClicked: button.clicked()
        }
    }

    Flickable {
        id: scroller

        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.bottom: settings.top
        anchors.bottomMargin: 8
        width: parent.width
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column

            width: parent.width

            Item {
                width: parent.width
                height: 44
                visible: rail_vm.loading
                AppBusyIndicator {
                    objectName: "railSpinner"
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    running: parent.visible
                }
            }
            Item {
                width: parent.width
                height: 44
                visible: rail_vm.failed
                Glyph {
                    id: errorIcon

                    objectName: "railError"
                    anchors.centerIn: parent
                    icon: Icons.loadError
                    size: 20
                    color: AppTheme.error
                    HoverHandler {
                        id: errorHover
                    }
                    PlainToolTip {
                        label: rail_vm.errorTip
                        visible: errorHover.hovered
                    }
                }
            }
            Repeater {
                id: rows

                model: rail_vm.rooms
                delegate: Item {
                    id: row

                    required property int index
                    required property string roomId
                    required property string name
                    required property string initial
                    required property color avatarColor
                    required property color foreground
                    required property bool selected
                    required property bool unread
                    required property bool ownerOnline
                    required property bool hasMenu

                    objectName: "room-rail-item-" + roomId
                    width: column.width
                    height: 56
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: row.name
                    Accessible.focusable: true
                    Accessible.onPressAction: rail_vm.select(row.roomId)
                    // Up and Down move between the rooms; Return or Space opens one; the menu key
                    // or Shift+F10 opens the menu a secondary click opens.
                    Keys.onUpPressed: if (row.index > 0) rows.itemAt(row.index - 1).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onDownPressed: if (row.index < rows.count - 1) rows.itemAt(row.index + 1).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onReturnPressed: rail_vm.select(row.roomId)
                    Keys.onEnterPressed: rail_vm.select(row.roomId)
                    Keys.onSpacePressed: rail_vm.select(row.roomId)
                    Keys.onPressed: (event) => {
                        if (!row.hasMenu || !KeyboardInput.opensMenu(event.key, event.modifiers))
                            return
                        event.accepted = true
                        rail_vm.openMenu(row.roomId, row.mapToItem(null, row.width / 2, row.height / 2))
                    }
                    // A room reached by the keyboard scrolls into view.
                    onActiveFocusChanged: if (activeFocus) scroller.contentY = Math.min(Math.max(scroller.contentY, row.y + row.height - scroller.height), row.y)

                    Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: 4
                        anchors.rightMargin: 4
                        radius: 14
                        color: rowHover.hovered && !row.selected ? AppTheme.cardSurface : "transparent"
                    }
                    Rectangle {
                        id: avatar

                        objectName: "avatar"
                        anchors.centerIn: parent
                        width: 44
                        height: 44
                        radius: 14
                        color: row.avatarColor
                        border.width: row.selected ? 2.5 : 0
                        border.color: AppTheme.brandGreen

                        FocusRing {
                            anchors.fill: parent
                            anchors.margins: -3
                            radius: 16
                            shown: row.activeFocus
                        }

                        Behavior on color {
                            ColorAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                        }
                        Behavior on border.width {
                            NumberAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                        }

                        PlainLabel {
                            anchors.centerIn: parent
                            Accessible.ignored: true
                            text: row.initial
                            textStyle: ({ pixelSize: 16, weight: 600, lineHeight: 1.0, color: row.foreground })
                        }
                        Rectangle {
                            objectName: "presenceDot"
                            width: 12
                            height: 12
                            radius: 6
                            x: parent.width - 3 - 10.5
                            y: parent.height - 3 - 10.5
                            color: row.avatarColor
                            Rectangle {
                                anchors.centerIn: parent
                                width: 9
                                height: 9
                                radius: 4.5
                                color: row.ownerOnline ? AppTheme.presenceOnline : AppTheme.presenceOffline
                            }
                        }
                        Loader {
                            active: row.unread
                            x: parent.width - 12 + 2
                            y: -2
                            sourceComponent: Rectangle {
                                objectName: "room-unread-badge-" + row.roomId
                                width: 12
                                height: 12
                                radius: 6
                                color: AppTheme.error
                                border.width: 2
                                border.color: rail.color
                            }
                        }
                    }
                    HoverHandler {
                        id: rowHover
                    }
                    PlainToolTip {
                        label: row.name
                        visible: rowHover.hovered && row.name.length > 0
                    }
                    TapHandler {
                        objectName: "railRowTap"
                        acceptedButtons: Qt.LeftButton
                        onTapped: rail_vm.select(row.roomId)
                        onLongPressed: if (row.hasMenu) rail_vm.openMenu(row.roomId, row.mapToItem(null, 0, 0))
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onPressedChanged: if (pressed && row.hasMenu) rail_vm.openMenu(row.roomId, row.mapToItem(null, point.position.x, point.position.y))
                    }
                }
            }
            Item { width: 1; height: 8 }
            ActionButton {
                objectName: "railJoinButton"
                icon: Icons.plus
                iconSize: 24
                tip: rail_vm.texts.join
                onClicked: rail.joinClicked()
            }
        }
    }
    ActionButton {
        id: settings

        objectName: "railSettingsButton"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        icon: Icons.settings
        iconSize: 20
        tip: rail_vm.texts.settings
        active: rail.settingsActive
        onClicked: rail.settingsClicked()
    }
}
