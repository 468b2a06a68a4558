import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// A tooltip of plain text, shown after the pointer rested 400 ms.
ToolTip {
    id: tip

    property string label

    delay: 400
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    contentItem: PlainLabel {
        text: tip.label
        textStyle: ({ pixelSize: 12, weight: 400, lineHeight: 1.35, color: AppTheme.tooltipText })
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: AppTheme.tooltipBackground
        radius: 8
    }
}
