import QtQuick
import Varnesk.Chat

// A message of text with files: the text, and under it its first attachment's card.
TextBubble {
    id: bubble

    required property bool imageOnly
    required property string attachmentId
    required property string attachmentName
    required property real attachmentBytes
    required property string attachmentPath
    required property string attachmentState
    required property real attachmentDurationMs

    contentWidth: Math.max(textWidth, file.implicitWidth)
    card: file

    BubbleAttachment {
        id: file

        chat: bubble.chat
        textColor: bubble.textColor
        isMine: bubble.isMine
        imageOnly: bubble.imageOnly
        attachmentId: bubble.attachmentId
        attachmentName: bubble.attachmentName
        attachmentBytes: bubble.attachmentBytes
        attachmentPath: bubble.attachmentPath
        attachmentState: bubble.attachmentState
        attachmentDurationMs: bubble.attachmentDurationMs
    }
}
