import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Shell

// The send bar's screenshot button. While a screenshot runs, its overlay covers the whole
// window, which the flow has made full screen.
Item {
    id: button

    implicitWidth: 36
    implicitHeight: 36

    ScreenshotButtonModel {
        id: screenshot
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: tap.pressed ? AppTheme.mutedFill : hover.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12)
                                                                : "transparent"
    }
    Glyph {
        anchors.centerIn: parent
        icon: "\ue14e"
        size: 18
        rotation: -90
        color: AppTheme.dark ? "#ff909090" : "#ff6b6b6b"
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        id: tap
        onTapped: screenshot.capture()
    }
    PlainToolTip {
        visible: hover.hovered
        label: screenshot.toolTip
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
