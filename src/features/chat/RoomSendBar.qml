import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Chat
import Varnesk.Media

// The send bar: the screenshot button, the one-line field with "+" inside it, the send button.
Item {
    id: bar

    property RoomChatViewModel chat
    readonly property ComposerViewModel composer: chat.composer
    readonly property alias field: field
    readonly property bool hasText: composer.hasText(field.text)
    readonly property color grey: AppTheme.tertiaryText
    readonly property color green: AppTheme.accent

    function send() {
        if (composer.submit(field.text)) {
            field.clear()
            field.forceActiveFocus()
        }
    }

    implicitHeight: 60

    ScreenshotButton {
        id: screenshot

        objectName: "screenshotButton"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
    }
    TextField {
        id: field

        objectName: "messageField"
        anchors.left: screenshot.right
        anchors.right: sendButton.left
        anchors.rightMargin: 8
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 12
        rightPadding: 44
        topPadding: 10
        bottomPadding: 10
        font.pixelSize: 14
        color: AppTheme.primaryText
        placeholderText: bar.composer.texts.inputHint
        placeholderTextColor: bar.grey
        // No label stands beside it: its hint names it (the toolkit makes the hint its
        // description too).
        Accessible.name: placeholderText
        selectionColor: AppTheme.selection
        selectedTextColor: AppTheme.primaryText
        background: Rectangle {
            radius: 8
            color: AppTheme.fieldFill
            border.width: field.activeFocus ? 1.5 : 0
            border.color: bar.green
        }
        onAccepted: bar.send()
        // The field's own paste never runs: the pane's paste takes files, images and text.
        Keys.onPressed: (event) => {
            if (!bar.composer.isPasteKey(event.key, event.modifiers))
                return
            event.accepted = true
            const edit = bar.composer.paste(field.text, field.selectionStart, field.selectionEnd)
            if (edit) {
                field.remove(0, field.length)
                field.insert(0, edit.text)
                field.cursorPosition = edit.cursor
            }
        }

        DesktopTextFieldContextMenu {
            field: field
            customPaste: true
            onPaste: {
                const edit = bar.composer.paste(field.text, field.selectionStart, field.selectionEnd)
                if (edit) {
                    field.remove(0, field.length)
                    field.insert(0, edit.text)
                    field.cursorPosition = edit.cursor
                }
            }
        }
        IconButton {
            objectName: "attachButton"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            text: bar.composer.texts.pickFiles
            glyph: "\uE13D"
            glyphSize: 22
            glyphColor: hovered ? bar.green : bar.grey
            onClicked: bar.composer.pickFiles()
        }
    }
    IconButton {
        id: sendButton

        objectName: "sendButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 8
        enabled: bar.hasText
        text: bar.composer.texts.send
        fill: bar.hasText ? (hovered ? AppTheme.deepGreenHover : AppTheme.deepGreen) : AppTheme.fieldFill
        glyph: "\uE04A"
        glyphColor: bar.hasText ? AppTheme.onPrimary : bar.grey
        onClicked: bar.send()
    }
}
