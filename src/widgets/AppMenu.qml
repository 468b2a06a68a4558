import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// A pop-up menu of entries {key, label, icon}; chosen(key) on a choice, closed either way.
Popup {
    id: menu

    property var entries: []

    signal chosen(string key)

    padding: 6
    // The keyboard moves into the menu: Up and Down between the entries, Return or Space
    // chooses, Escape closes.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: if (rows.count > 0) rows.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    Accessible.role: Accessible.PopupMenu
    background: Rectangle {
        color: AppTheme.cardSurface
        radius: 12
        border.width: 0.5
        border.color: AppTheme.divider
    }
    contentItem: Column {
        Repeater {
            id: rows

            model: menu.entries
            delegate: Rectangle {
                id: row

                required property int index
                required property var modelData

                function choose() {
                    menu.chosen(row.modelData.key)
                    menu.close()
                }

                objectName: "menuEntry_" + modelData.key
                width: Math.max(160, entryRow.implicitWidth + 24)
                height: 42
                radius: 8
                color: hover.hovered || row.activeFocus ? AppTheme.mutedFill : "transparent"
                activeFocusOnTab: true
                Accessible.role: Accessible.MenuItem
                Accessible.name: row.modelData.label
                Accessible.focusable: true
                Accessible.onPressAction: row.choose()
                Keys.onUpPressed: rows.itemAt((row.index + rows.count - 1) % rows.count).forceActiveFocus(Qt.TabFocusReason)
                Keys.onDownPressed: rows.itemAt((row.index + 1) % rows.count).forceActiveFocus(Qt.TabFocusReason)
                Keys.onReturnPressed: row.choose()
                Keys.onEnterPressed: row.choose()
                Keys.onSpacePressed: row.choose()

                FocusRing {
                    anchors.fill: parent
                    radius: parent.radius
                    shown: row.activeFocus
                }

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
                    onTapped: row.choose()
                }
            }
        }
    }
}
