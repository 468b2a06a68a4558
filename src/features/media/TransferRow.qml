import QtQuick
import Varnesk.Widgets
import Varnesk.Media

// The card's second line: a progress bar with its text while a transfer runs, else the info.
Row {
    id: line

    required property AttachmentCardViewModel model
    property color color

    readonly property bool progress: model.showDownloadProgress || model.showTransferProgress

    spacing: 8

    AppProgressBar {
        visible: line.progress
        anchors.verticalCenter: parent.verticalCenter
        width: 120
        height: 4
        from: 0
        to: 1
        value: Math.max(0, line.model.progressFraction)
        indeterminate: line.model.progressFraction < 0
    }
    PlainLabel {
        objectName: "attachmentSecondLine"
        anchors.verticalCenter: parent.verticalCenter
        text: line.model.secondLine
        color: line.color
        font.pixelSize: 11
    }
}
