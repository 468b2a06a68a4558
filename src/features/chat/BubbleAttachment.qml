import QtQuick
import Varnesk.Chat
import Varnesk.Media

// The first attachment of a bubble, as its card; the chat pane feeds the card once it is made.
AttachmentCard {
    id: part

    required property RoomChatViewModel chat
    required property bool isMine
    required property bool imageOnly
    required property string attachmentId
    required property string attachmentName
    required property real attachmentBytes
    required property string attachmentPath
    required property string attachmentState
    required property real attachmentDurationMs

    objectName: "attachmentCard"
    model: AttachmentCardViewModel {
        id: card

        attachmentId: part.attachmentId
        roomId: part.chat ? part.chat.roomId : ""
        fileName: part.attachmentName
        size: part.attachmentBytes
        localPath: part.attachmentPath
        transferState: part.attachmentState
        durationMs: part.attachmentDurationMs
        isMine: part.isMine
        imageOnly: part.imageOnly
    }
    Component.onCompleted: part.chat.timeline.bindCard(card)
}
