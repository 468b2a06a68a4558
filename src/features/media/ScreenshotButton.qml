import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Media

// The send bar's screenshot button. While a screenshot runs, its overlay covers the whole
// window, which the flow has made full screen.
Item {
    id: button

    implicitWidth: 36
    implicitHeight: 36

    ScreenshotButtonViewModel {
        id: screenshot
    }

    IconButton {
        id: tap

        anchors.fill: parent
        text: screenshot.toolTip
        fill: tap.pressed ? AppTheme.mutedFill : tap.hovered ? AppTheme.hoverFill : "transparent"
        glyph: "\ue14e"
        glyphSize: 18
        glyphRotation: -90
        glyphColor: AppTheme.tertiaryText
        onClicked: screenshot.capture()

        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
    }

    Loader {
        objectName: "screenshotOverlayLoader"
        parent: button.Window.contentItem
        anchors.fill: parent
        z: 10000
        active: screenshot.overlay !== null
        sourceComponent: ScreenshotOverlayPage {
            model: screenshot.overlay
        }
    }
}
