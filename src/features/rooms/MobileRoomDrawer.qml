import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Rooms

// The narrow-screen shell's room list: a header with an optional settings button, one tile per
// room and the join tile. Its rooms are the rail's model.
Rectangle {
    id: drawer

    // Whether the header offers settings (the slide-in form).
    property bool showSettings: false
    // The system's top inset; none on the desktop.
    property real safeTop: 0
    readonly property alias rooms: rooms_vm

    signal settingsClicked()
    signal joinClicked()
    signal roomSelected(string roomId)

    objectName: "mobileRoomDrawer"
    color: AppTheme.drawerPanel

    RoomRailViewModel {
        id: rooms_vm

        dark: AppTheme.dark
        onRoomSelected: roomId => drawer.roomSelected(roomId)
    }
    MobileRoomDrawerViewModel {
        id: drawer_vm

        rail: rooms_vm
    }

    Column {
        id: head

        width: parent.width

        Item { width: 1; height: drawer.safeTop }
        Item {
            objectName: "drawerHeader"
            width: parent.width
            height: 56

            PlainLabel {
                objectName: "drawerTitle"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: drawer_vm.texts.title
                textStyle: ({ pixelSize: AppTheme.titleMedium.pixelSize, weight: 600, lineHeight: 1.2,
                              color: AppTheme.drawerStrongTone })
            }
            Item {
                objectName: "drawerSettingsButton"
                visible: drawer.showSettings
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40

                Rectangle {
                    anchors.fill: parent
                    radius: 20
                    color: settingsHover.hovered ? AppTheme.mutedFill : "transparent"
                }
                Glyph {
                    anchors.centerIn: parent
                    icon: Icons.settings
                    size: 22
                    color: AppTheme.drawerStrongTone
                }
                HoverHandler { id: settingsHover }
                TapHandler { onTapped: drawer.settingsClicked() }
                PlainToolTip {
                    visible: settingsHover.hovered
                    label: drawer_vm.texts.settings
                }
            }
        }
        Rectangle {
            objectName: "drawerDivider"
            width: parent.width
            height: 1
            color: AppTheme.divider
        }
    }

    Item {
        id: area

        anchors.top: head.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Column {
            objectName: "drawerLoading"
            visible: rooms_vm.loading && !rooms_vm.failed
            anchors.centerIn: parent
            spacing: 12

            AppBusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 24
                height: 24
                running: parent.visible
            }
            PlainLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                text: drawer_vm.texts.loading
                textStyle: ({ pixelSize: 13, weight: 400, lineHeight: 1.3, color: AppTheme.drawerDimTone })
            }
        }
        PlainLabel {
            objectName: "drawerError"
            visible: rooms_vm.failed
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: drawer_vm.errorText
            textStyle: ({ pixelSize: 13, weight: 400, lineHeight: 1.3, color: AppTheme.drawerUnreadDot })
        }

        Flickable {
            objectName: "drawerList"
            visible: !rooms_vm.loading && !rooms_vm.failed
            anchors.fill: parent
            contentHeight: list.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: list

                width: parent.width
                topPadding: 8
                bottomPadding: 8

                Repeater {
                    model: drawer_vm.tiles
                    delegate: Item {
                        id: tile

                        required property string roomId
                        required property string name
                        required property string initial
                        required property color avatarColor
                        required property color foreground
                        required property bool selected
                        required property bool unread
                        required property bool ownerOnline
                        required property int memberCount
                        required property bool isOwner
                        required property string subtitle
                        readonly property color ring: selected ? AppTheme.drawerSelectedTile : drawer.color

                        objectName: "room-drawer-tile-" + roomId
                        width: list.width
                        height: 64

                        Rectangle {
                            objectName: "tileBackground"
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            radius: 12
                            color: tile.selected ? AppTheme.drawerSelectedTile
                                 : tileHover.hovered ? AppTheme.drawerHoveredTile : "transparent"
                            Behavior on color {
                                ColorAnimation { duration: 120; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                            }
                        }
                        Rectangle {
                            id: avatar

                            x: 20
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40
                            height: 40
                            radius: 20
                            color: tile.avatarColor

                            PlainLabel {
                                anchors.centerIn: parent
                                text: tile.initial
                                textStyle: ({ pixelSize: 16, weight: 600, lineHeight: 1.0, color: tile.foreground })
                            }
                            Rectangle {
                                objectName: "presenceDot"
                                x: parent.width - 11
                                y: parent.height - 11
                                width: 12
                                height: 12
                                radius: 6
                                color: tile.ring
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 8
                                    height: 8
                                    radius: 4
                                    color: tile.ownerOnline ? AppTheme.drawerOwnerOnline : AppTheme.drawerOwnerOffline
                                }
                            }
                            Loader {
                                active: tile.unread
                                x: parent.width - 10
                                y: -2
                                sourceComponent: Rectangle {
                                    objectName: "room-unread-badge-" + tile.roomId
                                    width: 12
                                    height: 12
                                    radius: 6
                                    color: AppTheme.drawerUnreadDot
                                    border.width: 2
                                    border.color: tile.ring
                                }
                            }
                        }
                        Column {
                            anchors.left: avatar.right
                            anchors.leftMargin: 12
                            anchors.right: parent.right
                            anchors.rightMargin: 20
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2

                            Row {
                                width: parent.width
                                spacing: 4
                                PlainLabel {
                                    objectName: "tileName"
                                    width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 4 : 0))
                                    text: tile.name
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    textStyle: ({ pixelSize: 15, weight: 600, lineHeight: 1.2, color: AppTheme.drawerStrongTone })
                                }
                                Glyph {
                                    id: badge

                                    objectName: "ownerBadge"
                                    visible: tile.isOwner
                                    anchors.verticalCenter: parent.verticalCenter
                                    icon: Icons.ownerBadge
                                    size: 14
                                    color: AppTheme.drawerDimTone
                                }
                            }
                            PlainLabel {
                                objectName: "tileSubtitle"
                                width: parent.width
                                text: tile.subtitle
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                textStyle: ({ pixelSize: 12, weight: 400, lineHeight: 1.2, color: AppTheme.drawerDimTone })
                            }
                        }
                        HoverHandler { id: tileHover }
                        TapHandler { onTapped: rooms_vm.select(tile.roomId) }
                    }
                }
                Item {
                    width: parent.width
                    height: 17
                    Rectangle {
                        objectName: "joinDivider"
                        anchors.centerIn: parent
                        width: parent.width - 32
                        height: 1
                        color: AppTheme.divider
                    }
                }
                Item {
                    objectName: "drawerJoinTile"
                    width: parent.width
                    height: 64

                    Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        radius: 12
                        color: joinHover.hovered ? AppTheme.drawerHoveredTile : "transparent"
                        Behavior on color {
                            ColorAnimation { duration: 120; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                        }
                    }
                    Rectangle {
                        id: joinAvatar

                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        radius: 20
                        color: AppTheme.mutedFill
                        Glyph {
                            anchors.centerIn: parent
                            icon: "\uE081"
                            size: 20
                            color: AppTheme.drawerStrongTone
                        }
                    }
                    PlainLabel {
                        anchors.left: joinAvatar.right
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: drawer_vm.texts.join
                        textStyle: ({ pixelSize: 15, weight: 600, lineHeight: 1.2, color: AppTheme.drawerJoinLabel })
                    }
                    HoverHandler { id: joinHover }
                    TapHandler { onTapped: drawer.joinClicked() }
                }
            }
        }
    }
}
