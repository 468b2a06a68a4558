import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Rooms

// The QR code of a room's invitation and the owner's address under it.
AppDialog {
    id: dialog

    required property string inviteUri
    required property string factText

    objectName: "roomInviteDialog"
    heading: invite_vm.texts.title
    headingAlignment: Text.AlignHCenter
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    RoomInviteViewModel {
        id: invite_vm
    }

    contentItem: Item {
        implicitWidth: 320
        implicitHeight: body.implicitHeight

        Column {
            id: body

            width: parent.width
            spacing: 16
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 232
                height: 232
                radius: 12
                color: AppTheme.qrBackground
                QrCodeItem {
                    objectName: "inviteQr"
                    x: 8
                    y: 8
                    width: 216
                    height: 216
                    quietZone: 10
                    text: dialog.inviteUri
                    Accessible.role: Accessible.Graphic
                    Accessible.name: invite_vm.texts.qrLabel
                }
            }
            TextEdit {
                objectName: "inviteFact"
                width: parent.width
                horizontalAlignment: TextEdit.AlignHCenter
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                font.family: "monospace"
                font.pixelSize: 12
                color: AppTheme.primaryText
                text: dialog.factText
            }
        }
    }


    footer: Item {
        implicitHeight: done.implicitHeight + 16
        FilledButton {
            id: done

            objectName: "inviteDone"
            anchors.horizontalCenter: parent.horizontalCenter
            text: invite_vm.texts.done
            background: Rectangle {
                radius: height / 2
                color: AppTheme.deepGreen
            }
            onClicked: dialog.close()
        }
    }
}
