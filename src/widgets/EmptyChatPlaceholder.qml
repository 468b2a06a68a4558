import QtQuick
import Varnesk.Theme
import Varnesk.Widgets

// What the timeline of a room without messages shows on the desktop: a dashed drop box with
// an upload icon, the drop text and the hint. The title and subtitle belong to the narrow
// layout and are not shown here.
Item {
    id: root

    property string title
    property string subtitle
    property string desktopHint
    // The fixed "Drop files here to send" of the current locale.
    property string dropText

    readonly property color grey: AppTheme.tertiaryText

    implicitWidth: box.width + 64
    implicitHeight: box.height + 64

    DottedDropBorder {
        id: box

        anchors.centerIn: parent
        width: 320
        height: content.implicitHeight + 48
        color: root.grey

        Column {
            id: content

            anchors.centerIn: parent
            width: parent.width - 32
            Glyph {
                icon: Icons.upload
                size: 36
                color: root.grey
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Item { width: 1; height: 8 }
            PlainLabel {
                width: parent.width
                text: root.dropText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textStyle: ({ pixelSize: 14, weight: 500, lineHeight: 1.35, color: root.grey })
            }
            Item { width: 1; height: 4 }
            PlainLabel {
                width: parent.width
                text: root.desktopHint
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textStyle: ({ pixelSize: 12, weight: 400, lineHeight: 1.35, color: root.grey })
            }
        }
    }
}
