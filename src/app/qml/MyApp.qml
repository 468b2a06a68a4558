import QtQuick

// The root of the main window, around its home view.
Item {
    anchors.fill: parent

    AppRoot {
        anchors.fill: parent
    }
}
