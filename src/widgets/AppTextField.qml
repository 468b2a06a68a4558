import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// The theme's text field, with the right-click menu of paste, cut, copy and select-all.
TextField {
    id: field

    // Shown on the field's top edge, as an outlined field's floating label; none when empty.
    property string label
    // A screen reader names the field by its label, or by its hint where it has none; the
    // toolkit makes the hint its description.
    property string accessibleName: label.length > 0 ? label : placeholderText

    Accessible.name: accessibleName
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    font.pixelSize: 14
    color: AppTheme.primaryText
    placeholderTextColor: AppTheme.tertiaryText
    selectionColor: AppTheme.selection
    selectedTextColor: AppTheme.primaryText
    background: Rectangle {
        radius: 10
        color: AppTheme.fieldFill
        border.width: field.activeFocus ? 1.5 : 0.5
        border.color: field.activeFocus ? AppTheme.accent : AppTheme.divider
    }

    PlainLabel {
        objectName: "fieldLabel"
        visible: field.label.length > 0
        x: 10
        y: -height / 2
        leftPadding: 4
        rightPadding: 4
        text: field.label
        textStyle: ({ pixelSize: 12, weight: 400, lineHeight: 1.0,
                      color: field.activeFocus ? AppTheme.accent : AppTheme.tertiaryText })

        // Breaks the outline where the label stands.
        Rectangle {
            z: -1
            anchors.fill: parent
            color: AppTheme.fieldFill
        }
    }
    DesktopTextFieldContextMenu {
        field: field
    }
}
