import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets

// The root of a secondary window. The image preview page takes this place; until then it names
// the file.
Page {
    id: root

    required property string filePath
    required property string fileName
    required property int windowId

    anchors.fill: parent

    // The preview window is always dark.
    Component.onCompleted: AppTheme.mode = "dark"
    background: Rectangle {
        color: AppTheme.pageBackground
    }

    PlainLabel {
        anchors.centerIn: parent
        text: root.fileName
    }
}
