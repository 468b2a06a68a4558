import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Shell

// Asks whether to accept one offer. Neither a press outside nor Escape closes it; only its
// two buttons do.
AppDialog {
    id: dialog

    required property ReceiveRequestViewModel request

    objectName: "receiveRequestDialog"
    heading: request.title
    // A message taller than the window scrolls inside it.
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)

    Connections {
        target: dialog.request

        function onFinished() { dialog.close() }
    }

    contentItem: Flickable {
        objectName: "receiveRequestBody"
        implicitWidth: 320
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body

            width: 320
            spacing: 8

            Rectangle {
                objectName: "messageBox"
                visible: dialog.request.hasMessage
                width: parent.width
                height: messageText.implicitHeight + 24
                radius: 10
                color: AppTheme.mutedFill

                PlainLabel {
                    id: messageText

                    objectName: "messageText"
                    x: 12
                    y: 12
                    width: parent.width - 24
                    wrapMode: Text.Wrap
                    text: dialog.request.message
                }
            }
            PlainLabel {
                objectName: "fileCount"
                visible: !dialog.request.hasMessage
                text: dialog.request.countText
                textStyle: AppTheme.bodySmall
            }
            ListView {
                id: fileList

                objectName: "fileList"
                visible: !dialog.request.hasMessage
                width: parent.width
                height: Math.min(contentHeight, 240)
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                model: dialog.request.files
                ScrollBar.vertical: AppScrollBar {
                    policy: fileList.contentHeight > fileList.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                }
                delegate: Item {
                    id: fileRow

                    required property var modelData

                    width: ListView.view.width
                    height: 48

                    Glyph {
                        id: fileIcon

                        icon: Icons.file
                        size: 20
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Column {
                        anchors.left: fileIcon.right
                        anchors.leftMargin: 10
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        PlainLabel {
                            width: parent.width
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            text: fileRow.modelData.name
                        }
                        PlainLabel {
                            text: fileRow.modelData.size
                            textStyle: AppTheme.bodySmall
                        }
                    }
                }
            }
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 16
        implicitWidth: buttons.implicitWidth + 48

        Row {
            id: buttons

            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.top: parent.top
            spacing: 8
            TextButton {
                objectName: "declineButton"
                text: dialog.request.texts.decline
                onClicked: dialog.request.decline()
            }
            FilledButton {
                objectName: "acceptButton"
                text: dialog.request.texts.accept
                onClicked: dialog.request.accept()
            }
        }
    }
}
