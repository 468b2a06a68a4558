import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Varnesk.Theme
import Varnesk.Widgets

// A pop-up menu of entries {key, label, icon, destructive, height, iconSize, labelSize,
// labelWeight} opened at `anchor` (window coordinates) and kept wholly inside the window;
// chosen(key) on a choice, closed either way.
Popup {
    id: menu

    property var entries: []
    property point anchor
    // Keys go to the menu while it is open; the item that had them gets them back after.
    property Item keysBefore: null
    // The focus ring is the keyboard's: shown when a key opened the menu or moved in it, not
    // when a click opened it, though the first entry takes the keys either way.
    property bool keyboardFocus: false

    // By the natural size: the Popup narrows itself to what is left of the window at its x.
    readonly property point placed: MenuPlacement.position(
        anchor, Qt.size(implicitWidth, implicitHeight), Qt.size(parent ? parent.width : 0, parent ? parent.height : 0))

    signal chosen(string key)

    parent: T.Overlay.overlay
    x: placed.x
    y: placed.y
    padding: 6
    // The keyboard moves into the menu: Up and Down between the entries, Return or Space
    // chooses, Escape closes.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Taken before the menu's own focus moves the keys.
    onAboutToShow: {
        keysBefore = entryColumn.Window.activeFocusItem
        keyboardFocus = KeyboardInput.lastPress
    }
    onOpened: {
        PopupAccessibility.standIn(menu)
        if (rows.count > 0)
            rows.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
        else
            entryColumn.forceActiveFocus(Qt.PopupFocusReason)
    }
    onClosed: {
        if (keysBefore && keysBefore.visible)
            keysBefore.forceActiveFocus(Qt.PopupFocusReason)
        keysBefore = null
    }
    Connections {
        target: KeyboardInput

        function onLastPressChanged() {
            if (KeyboardInput.lastPress)
                menu.keyboardFocus = true
        }
    }
    background: Rectangle {
        color: AppTheme.cardSurface
        radius: 12
        border.width: 0.5
        border.color: AppTheme.divider
    }
    contentItem: Column {
        id: entryColumn

        // Stands for the menu to a screen reader.
        Accessible.role: Accessible.PopupMenu

        Repeater {
            id: rows

            model: menu.entries
            delegate: Rectangle {
                id: row

                required property int index
                required property var modelData
                readonly property color tone: modelData.destructive ? AppTheme.error : AppTheme.primaryText

                function choose() {
                    menu.chosen(row.modelData.key)
                    menu.close()
                }

                objectName: "menuEntry_" + modelData.key
                width: Math.max(160, entryRow.implicitWidth + 24)
                height: modelData.height
                radius: 8
                readonly property bool ringed: row.activeFocus && menu.keyboardFocus
                color: hover.hovered || row.ringed ? AppTheme.mutedFill : "transparent"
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
                    objectName: "menuFocusRing"
                    anchors.fill: parent
                    radius: parent.radius
                    shown: row.ringed
                }

                Row {
                    id: entryRow

                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    spacing: 8
                    Glyph {
                        icon: row.modelData.icon
                        size: row.modelData.iconSize
                        color: row.modelData.destructive ? AppTheme.error : AppTheme.secondaryText
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    // One line's height, so that it centres on the icon.
                    PlainLabel {
                        objectName: "menuLabel"
                        text: row.modelData.label
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: ({ pixelSize: row.modelData.labelSize, weight: row.modelData.labelWeight,
                                      lineHeight: 1.0, color: row.tone })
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
