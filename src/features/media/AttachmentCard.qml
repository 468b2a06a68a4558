import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Media

// The attachment of a message bubble. The model decides; this file only draws what it says.
Item {
    id: card

    required property AttachmentCardModel model
    property color textColor: AppTheme.primaryText

    readonly property bool imageForm: model.presentation === "imageOnly"
                                      || model.presentation === "imageUnderText"

    implicitWidth: imageForm ? imageColumn.implicitWidth : row.implicitWidth
    implicitHeight: imageForm ? imageColumn.implicitHeight : row.implicitHeight

    // A control of its own: Tab reaches it, Return and Space do what a tap does, the menu key
    // opens what a secondary click opens; a screen reader names it by its file.
    activeFocusOnTab: visible
    Accessible.role: Accessible.Button
    Accessible.name: model.fileName
    Accessible.focusable: true
    Accessible.onPressAction: card.model.tap()
    Keys.onReturnPressed: card.model.tap()
    Keys.onEnterPressed: card.model.tap()
    Keys.onSpacePressed: card.model.tap()
    Keys.onMenuPressed: if (card.model.hasMenu) card.model.openMenu(card.mapToItem(null, card.width / 2, card.height / 2))

    Binding { target: card.model; property: "devicePixelRatio"; value: card.Screen.devicePixelRatio }
    Binding { target: card.model; property: "dark"; value: AppTheme.dark }

    Column {
        id: imageColumn
        objectName: "attachmentImage"
        visible: card.imageForm
        spacing: 4

        Item {
            id: imageBox
            // The image-only bubble takes the largest box within 120 x 90 .. 220 x 240; under a
            // text the picture keeps its proportions within 220 x 180.
            readonly property size bounds: card.model.presentation === "imageOnly"
                                           ? Qt.size(220, 240) : Qt.size(220, 180)
            readonly property real fit: picture.imageSize.width > 0
                ? Math.min(bounds.width / picture.imageSize.width,
                           bounds.height / picture.imageSize.height) : 1
            width: picture.broken ? 120
                   : card.model.presentation === "imageOnly" ? 220
                   : Math.round(picture.imageSize.width * fit)
            height: picture.broken ? 90
                    : card.model.presentation === "imageOnly" ? 240
                    : Math.round(picture.imageSize.height * fit)

            RoundedImage {
                id: picture
                anchors.fill: parent
                visible: !broken
                source: card.model.imageSource
                sourceWidth: card.model.decodeWidth
                radius: card.model.presentation === "imageOnly" ? 12 : 8
                fillMode: card.model.presentation === "imageOnly" ? RoundedImage.PreserveAspectCrop
                                                                 : RoundedImage.PreserveAspectFit
            }
            Rectangle {
                anchors.fill: parent
                visible: picture.broken
                radius: card.model.presentation === "imageOnly" ? 12 : 8
                color: card.model.presentation === "imageOnly" ? Qt.rgba(0, 0, 0, 0.08)
                       : Qt.rgba(card.textColor.r, card.textColor.g, card.textColor.b, 0.08)
                Glyph {
                    anchors.centerIn: parent
                    icon: "\ue1c0"
                    size: 28
                    color: card.model.presentation === "imageOnly" ? card.model.brokenIconColor
                                                                   : card.model.secondaryColor
                }
            }
            Rectangle {
                visible: card.model.presentation === "imageOnly"
                x: 6
                y: parent.height - height - 6
                width: sizeLabel.implicitWidth + 12
                height: sizeLabel.implicitHeight + 4
                radius: 4
                color: Qt.rgba(0, 0, 0, 0.65)
                // One line's height, so that the text stands in the middle of the pill.
                PlainLabel {
                    id: sizeLabel
                    objectName: "imageSizeText"
                    anchors.centerIn: parent
                    text: card.model.sizeText
                    textStyle: ({ pixelSize: 11, weight: 400, lineHeight: 1.0, color: "white" })
                }
            }
            AppProgressBar {
                visible: card.model.presentation === "imageOnly" && card.model.showTransferProgress
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                from: 0
                to: 1
                value: Math.max(0, card.model.progressFraction)
                indeterminate: card.model.progressFraction < 0
                barColor: "white"
                trackColor: Qt.rgba(0, 0, 0, 0.4)
            }
        }
        TransferRow {
            visible: card.model.presentation === "imageUnderText"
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
            icon: card.model.presentation === "video" ? "\ue080" : "\ue0c0"
            size: card.model.presentation === "video" ? 22 : 20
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
