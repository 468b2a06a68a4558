import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Widgets
import Varnesk.Shell

// The home of the main window: the desktop shell, with the message area and the presented
// dialogs and menus above it.
Item {
    property QtObject translationProvider

    DesktopShell {
        objectName: "desktopShell"
        anchors.fill: parent
    }
    DialogHost {}
    ToastHost {}
}
