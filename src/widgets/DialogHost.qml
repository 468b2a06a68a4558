import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets

// Shows what the engine's DialogPresenter asks: a menu at its position or a confirmation.
Item {
    anchors.fill: parent

    AppMenu {
        id: menu

        objectName: "presentedMenu"
        x: DialogPresenter.menuPosition.x
        y: DialogPresenter.menuPosition.y
        entries: DialogPresenter.menuEntries
        onChosen: key => DialogPresenter.answerMenu(key)
        onClosed: DialogPresenter.answerMenu("")
    }
    AppDialog {
        id: confirm

        objectName: "presentedConfirm"
        heading: DialogPresenter.title
        closePolicy: Popup.CloseOnEscape
        PlainLabel {
            width: 320
            text: DialogPresenter.message
            wrapMode: Text.Wrap
            color: AppTheme.secondaryText
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                text: DialogPresenter.confirmLabel
                onClicked: DialogPresenter.answerConfirm(true)
            }
            TextButton {
                text: DialogPresenter.cancelLabel
                onClicked: DialogPresenter.answerConfirm(false)
            }
        }
        onClosed: DialogPresenter.answerConfirm(false)
    }
    Connections {
        target: DialogPresenter

        function onRequestChanged() {
            menu.visible = DialogPresenter.kind === "menu"
            confirm.visible = DialogPresenter.kind === "confirm"
        }
    }
}
