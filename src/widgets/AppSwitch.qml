import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// The theme's switch: a white thumb on the accent when on, on the muted fill when off, with no
// outline.
Switch {
    id: control

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 48
        implicitHeight: 28
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? AppTheme.accent : AppTheme.mutedFill
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            objectName: "switchThumb"
            x: Math.max(3, Math.min(parent.width - width - 3, control.visualPosition * parent.width - width / 2))
            y: (parent.height - height) / 2
            width: 22
            height: 22
            radius: 11
            color: AppTheme.switchThumb
            border.width: control.visualFocus ? 2 : 0
            border.color: AppTheme.accent

            Behavior on x {
                enabled: !control.down
                SmoothedAnimation { velocity: 200 }
            }
        }
    }
}
