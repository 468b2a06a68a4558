import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// The theme's text button: accent text without a fill.
Button {
    id: control

    property string glyph: ""

    flat: true
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    contentItem: Row {
        spacing: 8
        Glyph {
            visible: control.glyph.length > 0
            icon: control.glyph
            size: 18
            color: label.color
            anchors.verticalCenter: parent.verticalCenter
        }
        PlainLabel {
            id: label

            text: control.text
            textStyle: ({ pixelSize: 14, weight: 500, lineHeight: 1.0,
                          color: control.enabled ? AppTheme.accent : AppTheme.tertiaryText })
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    // Qt 6.4 lists the accessible press of a button but does not click it.
    Accessible.onPressAction: if (control.enabled) control.clicked()
    background: Rectangle {
        radius: 8
        color: control.down || control.hovered ? AppTheme.mutedFill : "transparent"

        FocusRing {
            anchors.fill: parent
            radius: parent.radius
            shown: control.visualFocus
        }
    }
}
