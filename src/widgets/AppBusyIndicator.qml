import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.Basic.impl
import Varnesk.Theme

// The theme's circular progress indicator, in the accent. It fades in and out as the style's does,
// but only while shown: a hidden one (most callers hide it as it stops) would otherwise draw a
// quarter second of frames nobody sees.
BusyIndicator {
    id: control

    palette.dark: AppTheme.accent

    contentItem: BusyIndicatorImpl {
        id: spinner

        implicitWidth: 48
        implicitHeight: 48

        pen: control.palette.dark
        fill: control.palette.dark

        running: control.running
        // Set once here, then only by the handlers below: a binding beside them could reach the
        // end value first and leave the fade nothing to show.
        Component.onCompleted: opacity = control.running ? 1 : 0

        OpacityAnimator {
            id: fade

            target: spinner
            duration: 250
        }
    }
    // Read as the running state changes, so it sees a hiding made by the same change whatever
    // order the bindings run in.
    onRunningChanged: {
        fade.stop()
        fade.to = running ? 1 : 0
        if (visible)
            fade.start()
        else
            spinner.opacity = fade.to
    }
    onVisibleChanged: {
        if (!visible && fade.running) {
            fade.stop()
            spinner.opacity = fade.to
        }
    }
}
