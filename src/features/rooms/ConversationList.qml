import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Rooms

// The devices on the LAN: this device, the online and the offline peers, a search, a scan and
// the join dialog. Its texts are fixed in every locale.
Rectangle {
    id: list

    readonly property alias model: conversations
    readonly property color strong: AppTheme.primaryText
    readonly property color dim: AppTheme.tertiaryText

    signal joinClicked()

    objectName: "conversationList"
    implicitWidth: 260
    color: AppTheme.drawerPanel

    ConversationListModel {
        id: conversations
    }

    component IconButton: Rectangle {
        id: iconButton

        property string icon
        property string label

        signal clicked()

        width: buttonRow.implicitWidth + 20
        height: 32
        radius: 8
        color: buttonHover.hovered ? AppTheme.mutedFill : "transparent"
        Row {
            id: buttonRow

            anchors.centerIn: parent
            spacing: 6
            Glyph {
                icon: iconButton.icon
                size: 16
                color: list.dim
                anchors.verticalCenter: parent.verticalCenter
            }
            PlainLabel {
                text: iconButton.label
                textStyle: ({ pixelSize: 13, weight: 500, lineHeight: 1.0, color: list.dim })
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        HoverHandler {
            id: buttonHover
        }
        TapHandler {
            onTapped: iconButton.clicked()
        }
    }

    Column {
        id: toolbar

        width: parent.width
        padding: 12
        spacing: 8
        AppTextField {
            objectName: "searchField"
            width: parent.width - 24
            leftPadding: 36
            placeholderText: "搜索设备"
            onTextEdited: conversations.search = text
            Glyph {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                icon: Icons.search
                size: 16
                color: list.dim
            }
        }
        Row {
            spacing: 8
            IconButton {
                objectName: "scanButton"
                icon: Icons.refresh
                label: "扫描"
                onClicked: conversations.scan()
            }
            IconButton {
                objectName: "joinButton"
                icon: Icons.plus
                label: "加群"
                onClicked: list.joinClicked()
            }
        }
    }
    Rectangle {
        id: rule

        anchors.top: toolbar.bottom
        width: parent.width
        height: 1
        color: AppTheme.divider
    }
    AppBusyIndicator {
        objectName: "nearbySpinner"
        anchors.centerIn: devices
        visible: conversations.loading
        running: visible
    }
    ListView {
        id: devices

        objectName: "deviceTiles"
        anchors.top: rule.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: !conversations.loading
        clip: true
        model: conversations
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

            required property string fingerprint
            required property string alias
            required property string address
            required property string icon
            required property bool isLocal
            required property bool online
            required property bool selected

            objectName: "deviceTile_" + fingerprint
            width: ListView.view.width
            height: 56
            color: selected ? AppTheme.primaryContainer
                            : tileHover.hovered ? AppTheme.cardSurface : "transparent"
            Behavior on color {
                ColorAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
            }
            readonly property color tone: online || isLocal ? list.strong : list.dim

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
                    visible: !tile.isLocal
                    x: parent.width - 11
                    y: parent.height - 11
                    width: 11
                    height: 11
                    radius: 5.5
                    color: tile.color.a > 0 ? tile.color : list.color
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
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                PlainLabel {
                    width: parent.width
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: tile.alias
                    textStyle: ({ pixelSize: 14, weight: 500, lineHeight: 1.2, color: tile.tone })
                }
                PlainLabel {
                    width: parent.width
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: tile.address
                    textStyle: ({ pixelSize: 12, weight: 400, lineHeight: 1.2, color: list.dim })
                }
            }
            HoverHandler {
                id: tileHover
            }
            TapHandler {
                onTapped: conversations.select(tile.fingerprint)
            }
        }
    }
}
