import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// A button that shows only its icon. Its text names it for the tooltip, the screen reader and
// the tests; Tab reaches it and rings it in the accent; Space and the accessible press click it.
AbstractButton {
    id: control

    property string glyph
    property int glyphSize: 20
    property color glyphColor: AppTheme.secondaryText
    property real glyphRotation: 0
    property color fill: "transparent"
    property real radius: 8

    display: AbstractButton.IconOnly
    // A click leaves the focus where it is, as the icons it replaces did.
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    padding: 0
    implicitWidth: 32
    implicitHeight: 32
    contentItem: Glyph {
        icon: control.glyph
        size: control.glyphSize
        color: control.glyphColor
        rotation: control.glyphRotation
    }
    background: Rectangle {
        radius: control.radius
        color: control.fill

        FocusRing {
            anchors.fill: parent
            radius: parent.radius
            shown: control.visualFocus
        }
    }
    Accessible.onPressAction: if (control.enabled) control.clicked()

    PlainToolTip {
        label: control.text
        visible: control.hovered && control.text.length > 0
    }
}
