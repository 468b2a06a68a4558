import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.Basic.impl
import Varnesk.Theme

// The theme's linear progress bar: the accent on a track of the brand green at 14 %, moving
// without an end while indeterminate.
ProgressBar {
    id: control

    property color barColor: AppTheme.accent
    property color trackColor: AppTheme.progressTrack

    implicitHeight: 4
    contentItem: ProgressBarImpl {
        objectName: "progressBarFill"
        implicitWidth: 116
        implicitHeight: 4
        scale: control.mirrored ? -1 : 1
        progress: control.position
        indeterminate: control.visible && control.indeterminate
        color: control.barColor
    }
    background: Rectangle {
        objectName: "progressBarTrack"
        implicitWidth: 200
        implicitHeight: 4
        color: control.trackColor
    }
}
