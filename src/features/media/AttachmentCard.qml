import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Media

// The attachment of a message bubble. The model decides; this file only draws what it says.
Item {
    id: card

    required property AttachmentCardViewModel model
    property color textColor: AppTheme.primaryText

    readonly property bool imageForm: model.imageForm
    readonly property bool imageOnly: model.presentation === AttachmentCardViewModel.ImageOnly

    implicitWidth: imageForm ? imageColumn.implicitWidth : row.implicitWidth
    implicitHeight: imageForm ? imageColumn.implicitHeight : row.implicitHeight

    // A control of its own: Tab reaches it, Return and Space do what a tap does, the menu key
    // or Shift+F10 opens what a secondary click opens; a screen reader names it by its file.
    activeFocusOnTab: visible
    Accessible.role: Accessible.Button
    Accessible.name: model.fileName
    Accessible.focusable: true
    Accessible.onPressAction: card.model.tap()
    Keys.onReturnPressed: card.model.tap()
    Keys.onEnterPressed: card.model.tap()
    Keys.onSpacePressed: card.model.tap()
    Keys.onPressed: (event) => {
        if (!card.model.hasMenu || !KeyboardInput.opensMenu(event.key, event.modifiers))
            return
        event.accepted = true
        card.model.openMenu(card.mapToItem(null, card.width / 2, card.height / 2))
    }

    Binding { target: card.model; property: "devicePixelRatio"; value: card.Screen.devicePixelRatio }
    Binding { target: card.model; property: "dark"; value: AppTheme.dark }
    Binding { target: card.model; property: "imageSize"; value: picture.imageSize }
    Binding { target: card.model; property: "imageBroken"; value: picture.broken }

    Column {
        id: imageColumn
        objectName: "attachmentImage"
        visible: card.imageForm
        spacing: 4

        Item {
            id: imageBox
            width: card.model.boxWidth
            height: card.model.boxHeight

            RoundedImage {
                id: picture
                anchors.fill: parent
                visible: !broken
                source: card.model.imageSource
                sourceWidth: card.model.decodeWidth
                radius: card.model.imageRadius
                fillMode: card.imageOnly ? RoundedImage.PreserveAspectCrop : RoundedImage.PreserveAspectFit
            }
            Rectangle {
                anchors.fill: parent
                visible: picture.broken
                radius: card.model.imageRadius
                color: card.imageOnly ? AppTheme.imagePlaceholder
                       : Qt.rgba(card.textColor.r, card.textColor.g, card.textColor.b, 0.08)
                Glyph {
                    anchors.centerIn: parent
                    icon: "\ue1c0"
                    size: 28
                    color: card.imageOnly ? card.model.brokenIconColor : card.model.secondaryColor
                }
            }
            Rectangle {
                visible: card.imageOnly
                x: 6
                y: parent.height - height - 6
                width: sizeLabel.implicitWidth + 12
                height: sizeLabel.implicitHeight + 4
                radius: 4
                color: AppTheme.overlayLabel
                // One line's height, so that the text stands in the middle of the pill.
                PlainLabel {
                    id: sizeLabel
                    objectName: "imageSizeText"
                    anchors.centerIn: parent
                    text: card.model.sizeText
                    textStyle: ({ pixelSize: 11, weight: 400, lineHeight: 1.0, color: AppTheme.overlayText })
                }
            }
            AppProgressBar {
                visible: card.imageOnly && card.model.showTransferProgress
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                from: 0
                to: 1
                value: Math.max(0, card.model.progressFraction)
                indeterminate: card.model.progressFraction < 0
                barColor: AppTheme.overlayText
                trackColor: AppTheme.overlayTrack
            }
        }
        TransferRow {
            visible: card.model.presentation === AttachmentCardViewModel.ImageUnderText
            model: card.model
            color: card.model.secondaryColor
        }
    }

    Row {
        id: row
        objectName: "attachmentRow"
        visible: !card.imageForm
        spacing: 8

        Glyph {
            anchors.verticalCenter: parent.verticalCenter
            readonly property bool video: card.model.presentation === AttachmentCardViewModel.Video
            icon: video ? "\ue080" : "\ue0c0"
            size: video ? 22 : 20
            color: card.textColor
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            PlainLabel {
                width: Math.min(implicitWidth, 200)
                text: card.model.fileName
                color: card.textColor
                font.weight: 600
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            TransferRow {
                model: card.model
                color: card.model.secondaryColor
            }
        }
    }

    FocusRing {
        anchors.fill: parent
        anchors.margins: -2
        radius: 8
        shown: card.activeFocus
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: card.model.tap()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: function (point) {
            card.model.openMenu(card.mapToItem(null, point.position.x, point.position.y))
        }
    }
}
