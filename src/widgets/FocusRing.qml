import QtQuick
import Varnesk.Theme

// The accent ring drawn over a control that the keyboard moved the focus to.
Rectangle {
    property bool shown: false

    visible: shown
    color: "transparent"
    border.width: 2
    border.color: AppTheme.accent
}
