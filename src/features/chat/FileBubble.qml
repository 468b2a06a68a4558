import QtQuick
import Varnesk.Chat

// A message of a file alone: its first attachment's card, which an image fills whole.
MessageBubble {
    id: bubble

    required property color textColor
    required property bool imageOnly
    required property string attachmentId
    required property string attachmentName
    required property real attachmentBytes
    required property string attachmentPath
    required property string attachmentState
    required property real attachmentDurationMs

    contentWidth: file.implicitWidth
    bare: imageOnly
    accessibleName: attachmentName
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
