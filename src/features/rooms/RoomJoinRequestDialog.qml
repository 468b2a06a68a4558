import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Rooms

// The owner's decision on one join request. Only the request's end closes it.
AppDialog {
    id: dialog

    required property RoomJoinRequestViewModel request

    objectName: "roomJoinRequestDialog"
    heading: dialog.request.texts.title
    closePolicy: Popup.NoAutoClose

    Connections {
        target: dialog.request

        function onCloseRequested() { dialog.close() }
    }

    contentItem: Item {
        implicitWidth: 360
        implicitHeight: body.implicitHeight

        Column {
            id: body

            width: parent.width
            spacing: 10
            PlainLabel {
                objectName: "approvalMessage"
                width: parent.width
                wrapMode: Text.Wrap
                text: dialog.request.message
            }
            PlainLabel {
                objectName: "approvalAddress"
                visible: dialog.request.hasAddress
                width: parent.width
                wrapMode: Text.Wrap
                text: dialog.request.addressText
                textStyle: AppTheme.bodySmall
            }
        }
    }


    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        FilledButton {
            objectName: "allowButton"
            text: dialog.request.texts.allow
            onClicked: dialog.request.allow()
        }
        TextButton {
            objectName: "declineButton"
            text: dialog.request.texts.decline
            onClicked: dialog.request.decline()
        }
    }
}
