import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Shell

// The pane shown when no room is selected.
Rectangle {
    id: empty

    signal joinClicked()
    signal nearbyClicked()

    color: AppTheme.pageBackground

    EmptyStateViewModel {
        id: empty_vm
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 0

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            radius: 60
            color: AppTheme.emptyStateHalo

            RoundedImage {
                anchors.centerIn: parent
                width: 76
                height: 76
                source: "qrc:/Varnesk/assets/img/logo-256.png"
            }
        }
        Item { width: 1; height: 20 }
        PlainLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            text: empty_vm.texts.appName
            textStyle: AppTheme.titleMedium
        }
        Item { width: 1; height: 8 }
        PlainLabel {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty_vm.texts.noRoom
            color: AppTheme.secondaryText
        }
        Item { width: 1; height: 4 }
        PlainLabel {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty_vm.texts.noRoomHint
            textStyle: AppTheme.bodySmall
            color: AppTheme.tertiaryText
        }
        Item { width: 1; height: 20 }
        FilledButton {
            objectName: "emptyJoinButton"
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: Icons.joinGroup
            text: empty_vm.texts.join
            onClicked: empty.joinClicked()
        }
        Item { width: 1; height: 8 }
        TextButton {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: Icons.nearbyDevices
            objectName: "emptyNearbyButton"
            text: empty_vm.texts.nearby
            onClicked: empty.nearbyClicked()
        }
        Item { width: 1; height: 24 }
        DottedDropBorder {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 360
            height: hint.implicitHeight + 40
            color: AppTheme.tertiaryText

            Column {
                id: hint

                anchors.centerIn: parent
                spacing: 6
                Glyph {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: Icons.upload
                    size: 32
                    color: AppTheme.tertiaryText
                }
                PlainLabel {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: empty_vm.texts.dropHint
                    color: AppTheme.tertiaryText
                }
                PlainLabel {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: empty_vm.texts.dropHintDetail
                    textStyle: AppTheme.labelMedium
                    color: AppTheme.tertiaryText
                }
            }
        }
    }
}
