import QtQuick
import Varnesk.Chat

// A message of text alone.
MessageBubble {
    id: bubble

    required property color textColor
    required property color linkColor
    required property bool expanded

    readonly property real textWidth: textPart.naturalWidth

    contentWidth: textWidth

    BubbleText {
        id: textPart

        width: parent.width
        chat: bubble.chat
        messageId: bubble.messageId
        body: bubble.body
        expanded: bubble.expanded
        textColor: bubble.textColor
        linkColor: bubble.linkColor
        maxBubbleWidth: bubble.maxBubbleWidth
    }
}
