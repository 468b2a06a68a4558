import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// The theme's outlined button: accent text and a 1 px accent outline.
Button {
    id: control

    leftPadding: 20
    rightPadding: 20
    topPadding: 12
    bottomPadding: 12
    contentItem: PlainLabel {
        text: control.text
        textStyle: ({ pixelSize: 14, weight: 600, lineHeight: 1.0,
                      color: control.enabled ? AppTheme.accent : AppTheme.tertiaryText })
    }
    // Qt 6.4 lists the accessible press of a button but does not click it.
    Accessible.onPressAction: if (control.enabled) control.clicked()
    background: Rectangle {
        radius: 10
        color: control.down ? AppTheme.mutedFill : "transparent"
        border.width: 1
        border.color: control.enabled ? AppTheme.accent : AppTheme.tertiaryText

        FocusRing {
            anchors.fill: parent
            radius: parent.radius
            shown: control.visualFocus
        }
    }
}
