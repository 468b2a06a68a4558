import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Chat
import Varnesk.Media

// One message of the timeline: sender, the bubble and its footer. Each kind of row has a delegate
// of its own that builds on this frame and puts what the bubble holds in its box.
Item {
    id: bubble

    required property int index
    required property string messageId
    required property bool isMine
    required property string sender
    required property string body
    required property color bubbleColor
    required property color secondaryColor
    required property string status
    required property bool failed
    required property bool canResend
    required property string time

    property RoomChatViewModel chat
    property real maxBubbleWidth: 300
    // What the box holds, laid out in a column as wide as the box allows.
    default property alias contentData: content.data
    // The content's width unwrapped, which the box grows to up to the widest a bubble may be.
    property real contentWidth: 0
    // A content that fills the box whole (an image alone) takes no padding.
    property bool bare: false
    // What a screen reader calls the message.
    property string accessibleName: body
    // The attachment's card, whose menu a right press on it opens.
    property AttachmentCard card: null

    // Whether a point of the window lies on the bubble's box.
    function boxContains(scenePoint) {
        return box.contains(box.mapFromItem(null, scenePoint.x, scenePoint.y))
    }

    objectName: "bubble_" + messageId
    width: ListView.view ? ListView.view.width : 300
    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleName
    // What a sighted reader sees around the text: the sender's line and the footer's.
    Accessible.description: [sender, status, time].filter(part => part.length > 0).join(", ")
    Accessible.focusable: true
    // Up and Down step from message to message, Page Up and Page Down a screenful, Home and End
    // to the first and the last, from the message or any of its controls; Tab still walks
    // through each message's controls. The menu key or Shift+F10 opens the menu a right press
    // on the box opens (a card with a menu of its own takes the keys first).
    Keys.onPressed: (event) => {
        const view = ListView.view
        if (KeyboardInput.opensMenu(event.key, event.modifiers)) {
            const at = box.mapToItem(null, box.width / 2, box.height / 2)
            bubble.chat.messageActions.openBubbleMenu(bubble.messageId, at.x, at.y)
        } else if (view && event.key === Qt.Key_Home && event.modifiers === Qt.NoModifier) {
            view.focusMessage(0)
        } else if (view && event.key === Qt.Key_End && event.modifiers === Qt.NoModifier) {
            view.focusMessage(view.count - 1)
        } else if (view && event.key === Qt.Key_PageUp) {
            view.focusPage(index, false)
        } else if (view && event.key === Qt.Key_PageDown) {
            view.focusPage(index, true)
        } else {
            return
        }
        event.accepted = true
    }
    Keys.onUpPressed: if (ListView.view) ListView.view.focusMessage(index - 1)
    Keys.onDownPressed: if (ListView.view) ListView.view.focusMessage(index + 1)
    // From the message itself Tab enters its footer's controls (the list's delegates stand in no
    // reading order of their own).
    Keys.onTabPressed: (event) => {
        const first = resend.visible ? resend : copyButton.visible ? copyButton : null
        if (activeFocus && first)
            first.forceActiveFocus(Qt.TabFocusReason)
        else
            event.accepted = false
    }
    height: column.height + 8

    Column {
        id: column

        // Placed by x, not by anchors that change sides: a reused delegate that swaps them
        // keeps the width both anchors gave it for a moment.
        x: bubble.isMine ? bubble.width - width : 0
        spacing: 2

        PlainLabel {
            visible: !bubble.isMine
            x: 4
            text: bubble.sender
            textStyle: ({ pixelSize: 12, weight: 400, lineHeight: 1.2, color: bubble.secondaryColor })
        }
        Item { visible: !bubble.isMine; width: 1; height: 2 }

        Rectangle {
            id: box

            objectName: "bubbleBox"
            x: bubble.isMine ? column.width - width : 0
            readonly property real pad: bubble.bare ? 0 : 14
            readonly property real vpad: bubble.bare ? 0 : 9
            width: Math.min(bubble.maxBubbleWidth, bubble.contentWidth + 2 * pad)
            height: content.height + 2 * vpad
            radius: 14
            color: bubble.bubbleColor

            FocusRing {
                anchors.fill: parent
                anchors.margins: -3
                radius: 16
                shown: bubble.activeFocus
            }
            // The sender's lower corner is less round.
            Rectangle {
                objectName: "bubbleCorner"
                x: bubble.isMine ? parent.width - width : 0
                y: parent.height - height
                width: 14
                height: 14
                radius: 6
                color: parent.color
            }

            Column {
                id: content

                x: box.pad
                y: box.vpad
                width: box.width - 2 * box.pad
                spacing: 4
            }
            // Right presses open this bubble's menu, not the area's beneath; a card with a menu
            // takes its own.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onPressed: (mouse) => {
                    const card = bubble.card
                    const inCard = card && card.model.hasMenu && card.contains(mapToItem(card, mouse.x, mouse.y))
                    if (inCard) {
                        mouse.accepted = false
                        return
                    }
                    const at = mapToItem(null, mouse.x, mouse.y)
                    bubble.chat.messageActions.openBubbleMenu(bubble.messageId, at.x, at.y)
                }
            }
        }

        Row {
            id: footer

            x: bubble.isMine ? column.width - width - 4 : 4
            spacing: 0
            height: 24
            PlainLabel {
                visible: bubble.status !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: bubble.status
                textStyle: ({ pixelSize: 11, weight: 400, lineHeight: 1.2,
                              color: bubble.failed ? AppTheme.error : bubble.secondaryColor })
            }
            Item { visible: bubble.canResend; width: 6; height: 1 }
            PlainLabel {
                id: resend

                objectName: "resend"
                visible: bubble.canResend
                anchors.verticalCenter: parent.verticalCenter
                text: bubble.chat.messageActions.texts.resend
                textStyle: ({ pixelSize: 11, weight: 600, lineHeight: 1.2, color: AppTheme.error })
                activeFocusOnTab: visible
                Accessible.role: Accessible.Button
                Accessible.focusable: true
                Accessible.onPressAction: bubble.chat.messageActions.resend(bubble.messageId)
                Keys.onSpacePressed: bubble.chat.messageActions.resend(bubble.messageId)
                Keys.onReturnPressed: bubble.chat.messageActions.resend(bubble.messageId)
                TapHandler { onTapped: bubble.chat.messageActions.resend(bubble.messageId) }
                FocusRing {
                    anchors.fill: parent
                    anchors.margins: -2
                    radius: 4
                    shown: parent.activeFocus
                }
            }
            Item { visible: bubble.status !== ""; width: 6; height: 1 }
            PlainLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: bubble.time
                textStyle: ({ pixelSize: 11, weight: 400, lineHeight: 1.2, color: bubble.secondaryColor })
            }
            Item { visible: bubble.body.length > 0; width: 2; height: 1 }
            IconButton {
                id: copyButton

                objectName: "copyButton"
                visible: bubble.body.length > 0
                width: 24
                height: 24
                text: bubble.chat.messageActions.texts.copy
                glyph: "\uE09E"
                glyphSize: 14
                glyphColor: bubble.secondaryColor
                onClicked: bubble.chat.messageActions.copyBody(bubble.messageId)
            }
        }
    }
}
