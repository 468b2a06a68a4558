import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Settings

// A newer release: its version, size and notes, the download's progress, Later and Update Now.
// A press outside closes it; a running download goes on.
AppDialog {
    id: dialog

    objectName: "updateDialog"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Names the dialog; the header below shows it with its icon.
    heading: vm.texts.newVersionAvailable

    UpdateDialogViewModel {
        id: vm

        onCloseRequested: dialog.close()
    }

    header: Row {
        padding: 24
        bottomPadding: 8
        spacing: 8

        Glyph {
            anchors.verticalCenter: parent.verticalCenter
            icon: vm.titleGlyph
            size: 24
            color: AppTheme.accent
        }
        PlainLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: vm.texts.newVersionAvailable
            textStyle: AppTheme.titleMedium
        }
    }

    Column {
        width: 360
        spacing: 0

        PlainLabel {
            objectName: "updateVersion"
            width: parent.width
            text: vm.versionText
            textStyle: ({ pixelSize: 14, weight: 600, lineHeight: 1.35, color: AppTheme.primaryText })
        }
        PlainLabel {
            objectName: "updateSize"
            visible: vm.showSize
            topPadding: 4
            width: parent.width
            text: vm.sizeText
            color: AppTheme.secondaryText
        }
        Column {
            visible: vm.showNotes
            width: parent.width
            topPadding: 12
            spacing: 4

            PlainLabel {
                width: parent.width
                text: vm.texts.whatsNew
                textStyle: ({ pixelSize: 14, weight: 500, lineHeight: 1.35, color: AppTheme.primaryText })
            }
            PlainLabel {
                objectName: "updateNotes"
                width: parent.width
                wrapMode: Text.Wrap
                text: vm.releaseNotes
                color: AppTheme.secondaryText
            }
        }
        Column {
            objectName: "updateProgress"
            visible: vm.downloading
            width: parent.width
            topPadding: 16
            spacing: 8

            AppProgressBar {
                objectName: "updateProgressBar"
                width: parent.width
                from: 0
                to: 1
                value: vm.progress
                indeterminate: vm.indeterminate
            }
            PlainLabel {
                width: parent.width
                text: vm.texts.downloading
                color: AppTheme.secondaryText
            }
        }
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16

        FilledButton {
            objectName: "updateNow"
            text: vm.texts.updateNow
            enabled: !vm.downloading
            onClicked: vm.updateNow()
        }
        TextButton {
            objectName: "updateLater"
            visible: !vm.downloading
            text: vm.texts.later
            onClicked: vm.later()
        }
    }
}
