import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// The theme's filled button: white on the accent green, muted when disabled.
Button {
    id: control

    property string glyph: ""
    // The enabled fill: the accent green, or a warning red for deletions.
    property color fill: AppTheme.deepGreen

    leftPadding: 20
    rightPadding: 20
    topPadding: 12
    bottomPadding: 12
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
            textStyle: ({ pixelSize: 14, weight: 600, lineHeight: 1.0,
                          color: control.enabled ? AppTheme.onPrimary : AppTheme.tertiaryText })
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    // Qt 6.4 lists the accessible press of a button but does not click it.
    Accessible.onPressAction: if (control.enabled) control.clicked()
    background: Rectangle {
        objectName: "filledButtonBackground"
        radius: 10
        color: control.enabled ? control.fill : AppTheme.mutedFill
        opacity: control.down ? 0.85 : 1

        FocusRing {
            anchors.fill: parent
            radius: parent.radius
            shown: control.visualFocus
        }
    }
}
