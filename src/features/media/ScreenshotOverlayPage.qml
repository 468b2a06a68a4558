import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Media

// The full-window page on which a region of the capture is chosen: the capture dimmed except
// inside the window under the pointer or the dragged region, its size in physical pixels, and
// once chosen a toolbar to confirm or cancel.
Item {
    id: page

    required property ScreenshotOverlayViewModel model

    focus: true
    Component.onCompleted: forceActiveFocus()
    // Covers the window and takes the keys: Escape cancels, Return confirms.
    Accessible.role: Accessible.Dialog
    Accessible.name: page.model.texts.title

    Binding { target: page.model; property: "pageSize"; value: Qt.size(page.width, page.height) }
    Binding { target: page.model; property: "devicePixelRatio"; value: page.Screen.devicePixelRatio }

    Keys.onPressed: function (event) {
        event.accepted = true
        if (!event.isAutoRepeat)
            page.model.key(event.key)
    }

    ScreenshotOverlayPainter {
        objectName: "overlayPainter"
        anchors.fill: parent
        model: page.model
    }

    MouseArea {
        anchors.fill: parent
        enabled: page.model.loaded
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
        onPressed: function (mouse) { page.model.press(mouse.x, mouse.y, mouse.buttons) }
        onPositionChanged: function (mouse) { page.model.move(mouse.x, mouse.y, mouse.buttons) }
        onReleased: function (mouse) { page.model.release(mouse.x, mouse.y) }
    }

    Rectangle {
        objectName: "overlaySizeLabel"
        visible: page.model.hasShownRect
        x: page.model.sizeLabelPosition.x
        y: page.model.sizeLabelPosition.y
        width: sizeText.implicitWidth + 16
        height: sizeText.implicitHeight + 6
        radius: 4
        color: AppTheme.overlayLabel
        PlainLabel {
            id: sizeText
            objectName: "overlaySizeText"
            anchors.centerIn: parent
            text: page.model.sizeText
            color: AppTheme.overlayText
            font.pixelSize: 12
        }
    }

    Rectangle {
        objectName: "overlayToolbar"
        visible: page.model.hasSelection
        x: page.model.toolbarPosition.x
        y: page.model.toolbarPosition.y
        width: 104
        height: 40
        radius: 8
        color: AppTheme.overlayBar

        Row {
            anchors.fill: parent
            Item {
                objectName: "overlayCancel"
                width: parent.width / 2
                height: parent.height
                Accessible.role: Accessible.Button
                Accessible.name: page.model.texts.cancel
                Accessible.onPressAction: page.model.cancel()
                Glyph { anchors.centerIn: parent; icon: "\ue1b2"; size: 20; color: AppTheme.overlayText }
                MouseArea { id: cancelArea; anchors.fill: parent; hoverEnabled: true; onClicked: page.model.cancel() }
                PlainToolTip {
                    objectName: "overlayCancelTip"
                    visible: cancelArea.containsMouse
                    label: page.model.texts.cancel
                }
            }
            Item {
                objectName: "overlayConfirm"
                width: parent.width / 2
                height: parent.height
                Accessible.role: Accessible.Button
                Accessible.name: page.model.texts.confirm
                Accessible.onPressAction: page.model.confirm()
                Glyph { anchors.centerIn: parent; icon: "\ue06c"; size: 20; color: AppTheme.brandGreen }
                MouseArea { id: confirmArea; anchors.fill: parent; hoverEnabled: true; onClicked: page.model.confirm() }
                PlainToolTip {
                    objectName: "overlayConfirmTip"
                    visible: confirmArea.containsMouse
                    label: page.model.texts.confirm
                }
            }
        }
    }
}
