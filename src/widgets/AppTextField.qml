import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// The theme's text field, with the right-click menu of paste, cut, copy and select-all.
TextField {
    id: field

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

    DesktopTextFieldContextMenu {
        field: field
    }
}
