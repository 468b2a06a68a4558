import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Rooms

// The member devices of one room, with refresh and, for the room's owner, remove.
Rectangle {
    id: list

    property alias roomId: members.roomId
    readonly property alias model: members
    readonly property color strong: AppTheme.primaryText
    readonly property color dim: AppTheme.tertiaryText

    objectName: "roomDeviceList"
    implicitWidth: 260
    color: AppTheme.drawerPanel

    RoomDeviceListModel {
        id: members
    }

    Item {
        id: header

        width: parent.width
        height: 48
        PlainLabel {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: members.texts.title
            textStyle: ({ pixelSize: 15, weight: 600, lineHeight: 1.0, color: list.strong })
        }
        Rectangle {
            objectName: "refreshButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: 8
            enabled: !members.refreshing
            color: refreshHover.hovered ? AppTheme.mutedFill : "transparent"
            Glyph {
                id: refreshGlyph

                objectName: "refreshGlyph"
                anchors.centerIn: parent
                icon: Icons.refresh
                size: 16
                color: list.dim
                RotationAnimator on rotation {
                    objectName: "refreshSpin"
                    running: members.refreshing
                    from: refreshGlyph.rotation % 360
                    to: refreshGlyph.rotation % 360 + 360
                    duration: 800
                    loops: Animation.Infinite
                }
            }
            HoverHandler {
                id: refreshHover
            }
            TapHandler {
                onTapped: members.refresh()
            }
            PlainToolTip {
                label: members.texts.refresh
                visible: refreshHover.hovered
            }
        }
    }
    AppBusyIndicator {
        anchors.centerIn: body
        visible: members.loading
        running: visible
    }
    PlainLabel {
        objectName: "membersError"
        anchors.centerIn: body
        width: body.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: members.errorText.length > 0
        text: members.errorText
        color: AppTheme.error
    }
    Column {
        objectName: "membersEmpty"
        anchors.centerIn: body
        visible: members.empty
        spacing: 8
        Glyph {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: Icons.emptyMembers
            size: 32
            color: list.dim
        }
        PlainLabel {
            text: members.texts.noOthers
            color: list.dim
        }
    }
    ListView {
        id: body

        objectName: "memberTiles"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: members
        section.property: "section"
        section.delegate: PlainLabel {
            required property string section

            leftPadding: 16
            topPadding: 12
            bottomPadding: 4
            text: section
            textStyle: ({ pixelSize: 12, weight: 600, lineHeight: 1.0, color: list.dim })
        }
        delegate: Rectangle {
            id: tile

            required property string peerId
            required property string name
            required property string icon
            required property bool online
            required property bool owner
            required property bool canRemove
            required property bool removing
            readonly property color tone: online ? list.strong : list.dim

            objectName: "memberTile_" + peerId
            width: ListView.view.width
            height: 56
            color: tileHover.hovered ? AppTheme.cardSurface : "transparent"

            Rectangle {
                id: avatar

                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                radius: 18
                color: AppTheme.mutedFill
                Glyph {
                    anchors.centerIn: parent
                    icon: tile.icon
                    size: 18
                    color: tile.tone
                }
                Rectangle {
                    x: parent.width - 11
                    y: parent.height - 11
                    width: 11
                    height: 11
                    radius: 5.5
                    color: tileHover.hovered ? tile.color : list.color
                    Rectangle {
                        anchors.centerIn: parent
                        width: 8
                        height: 8
                        radius: 4
                        color: tile.online ? AppTheme.presenceOnline : AppTheme.presenceOffline
                    }
                }
            }
            Column {
                anchors.left: avatar.right
                anchors.leftMargin: 10
                anchors.right: removeButton.visible ? removeButton.left : parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                Row {
                    width: parent.width
                    spacing: 4
                    PlainLabel {
                        width: Math.min(implicitWidth, parent.width - (ownerBadge.visible ? 20 : 0))
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: tile.name
                        textStyle: ({ pixelSize: 14, weight: 500, lineHeight: 1.2, color: tile.tone })
                    }
                    Glyph {
                        id: ownerBadge

                        visible: tile.owner
                        icon: Icons.ownerBadge
                        size: 14
                        color: AppTheme.accent
                    }
                }
                PlainLabel {
                    text: tile.online ? members.texts.online : members.texts.offline
                    textStyle: ({ pixelSize: 12, weight: 400, lineHeight: 1.2, color: list.dim })
                }
            }
            Button {
                id: removeButton

                objectName: "removeButton_" + tile.peerId
                visible: tile.canRemove
                enabled: !tile.removing
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 64
                implicitHeight: 36
                flat: true
                contentItem: Item {
                    PlainLabel {
                        anchors.centerIn: parent
                        visible: !tile.removing
                        text: members.texts.remove
                        color: AppTheme.error
                    }
                    AppBusyIndicator {
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        visible: tile.removing
                        running: visible
                    }
                }
                background: FocusRing {
                    radius: 8
                    shown: removeButton.visualFocus
                }
                // Named by its label, which a Controls item here may not take as its text.
                Accessible.name: members.texts.remove
                Accessible.description: tile.name
                Accessible.onPressAction: if (removeButton.enabled) removeButton.clicked()
                onClicked: members.remove(tile.peerId)
            }
            HoverHandler {
                id: tileHover
            }
        }
    }
}
