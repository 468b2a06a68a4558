import QtQuick
import QtQuick.Controls

// The root of a secondary window. The image preview page takes this place; until then it names
// the file.
Page {
    id: root

    required property string filePath
    required property string fileName
    required property int windowId

    anchors.fill: parent

    Label {
        anchors.centerIn: parent
        text: root.fileName
        textFormat: Text.PlainText
    }
}
