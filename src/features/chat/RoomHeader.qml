import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Chat

// The pane's header: badge, title with the owner's edit icon, presence and summary, commands.
// On a narrow screen it stands below the system's top inset on a background of its own.
Rectangle {
    id: header

    property RoomChatViewModel chat
    readonly property RoomHeaderViewModel model: chat.header
    property bool roomsAction: false
    property bool settingsAction: false

    signal roomsClicked()
    signal settingsClicked()
    readonly property color secondary: AppTheme.secondaryText

    objectName: "roomHeader"
    implicitHeight: header.model.frameHeight
    color: header.model.ownBackground ? AppTheme.appBarBackground : "transparent"

    // The row below the inset that every element centres on.
    Item {
        id: bar

        y: header.model.frameTop
        width: parent.width
        height: parent.height - y
    }
    Rectangle {
        id: badge

        objectName: "roomBadge"
        visible: !header.roomsAction
        x: header.model.sidePadding + (header.roomsAction ? 0 : header.model.badgeLead)
        anchors.verticalCenter: bar.verticalCenter
        width: 34
        height: 34
        radius: 10
        color: header.model.badgeColor
        PlainLabel {
            objectName: "badgeLetter"
            Accessible.ignored: true
            anchors.centerIn: parent
            text: header.model.badgeLetter
            textStyle: ({ pixelSize: 13, weight: 600, lineHeight: 1.0, color: header.model.badgeLetterColor })
        }
    }
    IconButton {
        objectName: "openRooms"
        visible: header.roomsAction
        anchors.fill: badge
        text: header.model.texts.groupList
        glyph: "\uE115"
        glyphSize: 22
        glyphColor: AppTheme.primaryText
        onClicked: header.roomsClicked()
    }
    Column {
        anchors.left: badge.right
        anchors.leftMargin: 10
        anchors.right: commands.left
        anchors.rightMargin: 8
        anchors.verticalCenter: bar.verticalCenter
        spacing: 2
        Row {
            width: parent.width
            spacing: 2
            PlainLabel {
                objectName: "roomTitle"
                width: Math.min(implicitWidth, parent.width - (edit.visible ? 20 : 0))
                text: header.model.title
                elide: Text.ElideRight
                maximumLineCount: 1
                textStyle: ({ pixelSize: 15, weight: 600, lineHeight: 1.2,
                              color: AppTheme.primaryText })
            }
            IconButton {
                id: edit

                objectName: "editName"
                visible: header.model.showEdit
                width: 18
                height: 18
                radius: 4
                text: header.model.texts.deviceName
                glyph: "\uE1F9"
                glyphSize: 14
                anchors.verticalCenter: parent.verticalCenter
                onClicked: header.model.requestRename()
            }
        }
        Row {
            spacing: 4
            Glyph {
                objectName: "presenceDot"
                icon: "\uE076"
                size: 6
                color: header.model.presenceColor
                anchors.verticalCenter: parent.verticalCenter
            }
            PlainLabel {
                objectName: "memberSummary"
                text: header.model.summary
                textStyle: ({ pixelSize: 12, weight: 400, lineHeight: 1.2, color: header.secondary })
            }
        }
    }
    Binding {
        target: header.model
        property: "settingsAction"
        value: header.settingsAction
    }
    Connections {
        target: header.model

        function onSettingsRequested() { header.settingsClicked() }
    }
    Row {
        id: commands

        objectName: "headerCommands"
        anchors.right: parent.right
        anchors.rightMargin: header.model.sidePadding
        anchors.verticalCenter: bar.verticalCenter
        spacing: 4
        Repeater {
            model: header.model.commands
            delegate: IconButton {
                required property int command
                required property string name
                required property string label
                required property string symbol
                required property bool shown
                required property bool available
                required property bool destructive

                objectName: "command_" + name
                visible: shown
                enabled: available
                opacity: enabled ? 1 : 0.4
                width: 32
                height: 32
                text: label
                glyph: symbol
                glyphColor: destructive ? AppTheme.error : header.secondary
                onClicked: header.model.run(command)
            }
        }
    }
}
