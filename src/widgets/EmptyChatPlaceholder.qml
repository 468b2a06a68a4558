import QtQuick
import Varnesk.Theme
import Varnesk.Widgets

// What the timeline of a room without messages shows. On the desktop: a dashed drop box with an
// upload icon, the drop text and the hint, without the title and subtitle. On a narrow screen:
// the logo in a tinted circle, the title and the subtitle.
Item {
    id: root

    property string title
    property string subtitle
    property string desktopHint
    // The fixed "Drop files here to send" of the current locale.
    property string dropText
    property bool desktopLayout: true

    readonly property color grey: AppTheme.tertiaryText
    readonly property Item form: desktopLayout ? box : narrow

    implicitWidth: form.width + 64
    implicitHeight: form.height + 64

    DottedDropBorder {
        id: box

        objectName: "emptyChatDropBox"
        visible: root.desktopLayout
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

    Column {
        id: narrow

        objectName: "emptyChatNarrow"
        visible: !root.desktopLayout
        anchors.centerIn: parent
        // At most the desktop box's width, within the 32 px kept on every side.
        width: Math.max(96, Math.min(320, (root.parent ? root.parent.width : 384) - 64))

        Rectangle {
            objectName: "emptyChatHalo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            radius: 48
            color: AppTheme.emptyStateHalo

            RoundedImage {
                objectName: "emptyChatLogo"
                anchors.centerIn: parent
                width: 64
                height: 64
                source: "qrc:/Varnesk/assets/img/logo-128.png"
            }
        }
        Item { width: 1; height: 16 }
        PlainLabel {
            objectName: "emptyChatTitle"
            width: parent.width
            text: root.title
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: ({ pixelSize: 16, weight: 600, lineHeight: 1.35, color: AppTheme.primaryText })
        }
        Item { width: 1; height: 6 }
        PlainLabel {
            objectName: "emptyChatSubtitle"
            width: parent.width
            text: root.subtitle
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: ({ pixelSize: 13, weight: 400, lineHeight: 1.5, color: root.grey })
        }
    }
}
