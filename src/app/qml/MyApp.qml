import QtQuick

// The root of the main window, around its home view. Texts bind through the translation
// provider (translationProvider.translations.text(key)), so a locale change rebuilds them.
Item {
    id: root

    required property QtObject translationProvider

    anchors.fill: parent

    AppRoot {
        anchors.fill: parent
        translationProvider: root.translationProvider
    }
}
