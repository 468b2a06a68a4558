import QtQuick

// The root of the main window, around its home view, under the translation provider that
// gives the current locale's texts.
Item {
    id: root

    required property QtObject translationProvider

    anchors.fill: parent

    AppRoot {
        anchors.fill: parent
        translationProvider: root.translationProvider
    }
}
