import QtQuick
import Varnesk.Widgets
import Varnesk.Shell

// The home of the main window: the shell for the window's size, with the message area and the
// presented dialogs and menus above it.
Item {
    id: root

    property QtObject translationProvider

    AppRootViewModel {
        id: home

        width: root.width
        height: root.height
    }
    Loader {
        objectName: "shellLoader"
        anchors.fill: parent
        sourceComponent: home.isDesktopUi ? desktopShell : mobileShell
    }
    Component {
        id: desktopShell

        DesktopShell {
            objectName: "desktopShell"
        }
    }
    Component {
        id: mobileShell

        MobileShell {
            objectName: "mobileShell"
        }
    }
    DialogHost {}
    ToastHost {}
}
