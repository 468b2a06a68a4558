import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// A pop-up menu of entries {key, label, icon}; chosen(key) on a choice, closed either way.
Popup {
    id: menu

    property var entries: []

    signal chosen(string key)

    padding: 6
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: AppTheme.cardSurface
        radius: 12
        border.width: 0.5
        border.color: AppTheme.divider
    }
    contentItem: Column {
        Repeater {
            model: menu.entries
            delegate: Rectangle {
                id: row

                required property var modelData

                objectName: "menuEntry_" + modelData.key
                width: Math.max(160, entryRow.implicitWidth + 24)
                height: 42
                radius: 8
                color: hover.hovered ? AppTheme.mutedFill : "transparent"

                Row {
                    id: entryRow

                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    spacing: 8
                    Glyph {
                        icon: row.modelData.icon
                        size: 20
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    PlainLabel {
                        text: row.modelData.label
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                HoverHandler {
                    id: hover
                }
                TapHandler {
                    onTapped: {
                        menu.chosen(row.modelData.key)
                        menu.close()
                    }
                }
            }
        }
    }
}
