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
        anchor: DialogPresenter.menuPosition
        entries: DialogPresenter.menuEntries
        onChosen: key => DialogPresenter.answerMenu(key)
        onClosed: DialogPresenter.answerMenu("")
    }
    AppDialog {
        id: confirm

        objectName: "presentedConfirm"
        heading: DialogPresenter.title
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        defaultButton: confirmButton
        Column {
            spacing: 8
            PlainLabel {
                width: 320
                text: DialogPresenter.message
                wrapMode: Text.Wrap
                color: AppTheme.secondaryText
            }
            PlainLabel {
                objectName: "presentedDetails"
                width: 320
                visible: DialogPresenter.details !== ""
                text: DialogPresenter.details
                wrapMode: Text.Wrap
                maximumLineCount: 12
                elide: Text.ElideRight
                textStyle: AppTheme.bodySmall
                color: AppTheme.secondaryText
            }
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                id: confirmButton

                objectName: "presentedConfirmButton"
                fill: DialogPresenter.destructive ? AppTheme.error : AppTheme.deepGreen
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
    // A text asked for: an outside press or Escape gives no answer, Enter confirms.
    AppDialog {
        id: textInput

        objectName: "presentedTextInput"
        heading: DialogPresenter.title
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: {
            inputField.text = DialogPresenter.inputText
            inputField.forceActiveFocus()
        }
        AppTextField {
            id: inputField

            objectName: "presentedTextField"
            // The dialog takes its width from its content's implicit width.
            implicitWidth: 320
            placeholderText: DialogPresenter.inputHint
            // The dialog's heading is the field's label.
            accessibleName: DialogPresenter.title
            onAccepted: DialogPresenter.answerText(text)
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "presentedTextConfirm"
                text: DialogPresenter.confirmLabel
                onClicked: DialogPresenter.answerText(inputField.text)
            }
            TextButton {
                objectName: "presentedTextCancel"
                text: DialogPresenter.cancelLabel
                onClicked: DialogPresenter.dismissText()
            }
        }
        onClosed: DialogPresenter.dismissText()
    }
    Connections {
        target: DialogPresenter

        function onRequestChanged() {
            menu.visible = DialogPresenter.kind === "menu"
            confirm.visible = DialogPresenter.kind === "confirm"
            textInput.visible = DialogPresenter.kind === "text"
        }
    }
}
