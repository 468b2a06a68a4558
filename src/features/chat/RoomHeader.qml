import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Chat

// The pane's header: badge, title with the owner's edit icon, presence and summary, commands.
Item {
    id: header

    property RoomChatViewModel chat
    property bool roomsAction: false
    property bool settingsAction: false

    signal roomsClicked()
    signal settingsClicked()
    readonly property color secondary: AppTheme.dark ? "#FFB0B0B0" : "#FF666666"

    implicitHeight: 52

    Rectangle {
        id: badge

        objectName: "roomBadge"
        visible: !header.roomsAction
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 34
        height: 34
        radius: 10
        color: header.chat.badgeColor
        PlainLabel {
            objectName: "badgeLetter"
            Accessible.ignored: true
            anchors.centerIn: parent
            text: header.chat.badgeLetter
            textStyle: ({ pixelSize: 13, weight: 600, lineHeight: 1.0, color: header.chat.badgeLetterColor })
        }
    }
    IconButton {
        objectName: "openRooms"
        visible: header.roomsAction
        anchors.fill: badge
        text: header.chat.labels.groupList
        glyph: "\uE115"
        glyphSize: 22
        glyphColor: AppTheme.dark ? "#FFF5F5F5" : "#FF111111"
        onClicked: header.roomsClicked()
    }
    Column {
        anchors.left: badge.right
        anchors.leftMargin: 10
        anchors.right: commands.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            width: parent.width
            spacing: 2
            PlainLabel {
                objectName: "roomTitle"
                width: Math.min(implicitWidth, parent.width - (edit.visible ? 20 : 0))
                text: header.chat.title
                elide: Text.ElideRight
                maximumLineCount: 1
                textStyle: ({ pixelSize: 15, weight: 600, lineHeight: 1.2,
                              color: AppTheme.dark ? "#FFF5F5F5" : "#FF111111" })
            }
            IconButton {
                id: edit

                objectName: "editName"
                visible: header.chat.showEdit
                width: 18
                height: 18
                radius: 4
                text: header.chat.labels.deviceName
                glyph: "\uE1F9"
                glyphSize: 14
                anchors.verticalCenter: parent.verticalCenter
                onClicked: header.chat.requestRename()
            }
        }
        Row {
            spacing: 4
            Glyph {
                objectName: "presenceDot"
                icon: "\uE076"
                size: 6
                color: header.chat.presenceColor
                anchors.verticalCenter: parent.verticalCenter
            }
            PlainLabel {
                objectName: "memberSummary"
                text: header.chat.summary
                textStyle: ({ pixelSize: 12, weight: 400, lineHeight: 1.2, color: header.secondary })
            }
        }
    }
    Row {
        id: commands

        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Repeater {
            model: [
                { key: "deviceList", icon: "\uE46E", shown: true, color: header.secondary },
                { key: "invite", icon: "\uE1DF", shown: true, color: header.secondary },
                { key: "settings", icon: "\uE154", shown: header.settingsAction, color: header.secondary },
                { key: "leave", icon: "\uE10E", shown: header.chat.showLeave, color: "#FFDC2626" }
            ]
            delegate: IconButton {
                id: command

                required property var modelData

                objectName: "command_" + modelData.key
                visible: modelData.shown
                enabled: header.chat.hasRoom || modelData.key === "settings"
                opacity: enabled ? 1 : 0.4
                width: 32
                height: 32
                text: header.chat.labels[modelData.key]
                glyph: modelData.icon
                glyphColor: modelData.color
                onClicked: command.modelData.key === "settings" ? header.settingsClicked()
                                                                : header.chat.runCommand(command.modelData.key)
            }
        }
    }
}
