import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Media

// The page of an image preview window: the name in a dark title bar over a black body where the
// picture can be zoomed from fit to eight times and panned. A tap closes the window.
Rectangle {
    id: page

    required property string filePath
    required property string fileName
    required property int windowId

    color: AppTheme.previewBackground

    ImagePreviewPageViewModel {
        id: preview
        filePath: page.filePath
        fileName: page.fileName
        windowId: page.windowId
    }

    Rectangle {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        color: AppTheme.previewBar
        PlainLabel {
            objectName: "previewTitle"
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            verticalAlignment: Text.AlignVCenter
            text: page.fileName
            color: AppTheme.previewText
            font.pixelSize: 16
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Flickable {
        id: body
        objectName: "previewBody"
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        property real zoom: preview.minimumZoom
        readonly property real fit: picture.implicitWidth > 0
            ? Math.min(width / picture.implicitWidth, height / picture.implicitHeight) : 1

        contentWidth: Math.max(width, picture.implicitWidth * fit * zoom)
        contentHeight: Math.max(height, picture.implicitHeight * fit * zoom)
        boundsBehavior: Flickable.StopAtBounds

        Image {
            id: picture
            objectName: "previewImage"
            width: implicitWidth * body.fit * body.zoom
            height: implicitHeight * body.fit * body.zoom
            x: (body.contentWidth - width) / 2
            y: (body.contentHeight - height) / 2
            source: preview.source
            sourceSize: preview.decodeSize
            asynchronous: true
            smooth: true
            mipmap: true
            autoTransform: true
        }

        WheelHandler {
            onWheel: function (event) {
                body.zoom = preview.zoomAfterWheel(body.zoom, event.angleDelta.y)
            }
        }
        PinchHandler {
            target: null
            onActiveScaleChanged: body.zoom = preview.zoomAfterWheel(activeScale, 0)
        }
        TapHandler {
            objectName: "previewTap"
            onTapped: preview.close(page)
        }
        // What a tap on the picture does, for a screen reader and the keyboard.
        focus: true
        Accessible.role: Accessible.Button
        Accessible.name: page.fileName
        Accessible.onPressAction: preview.close(page)
        Keys.onEscapePressed: preview.close(page)
        Keys.onReturnPressed: preview.close(page)
        Keys.onSpacePressed: preview.close(page)
    }

    Glyph {
        objectName: "previewBroken"
        anchors.centerIn: body
        visible: picture.status === Image.Error || picture.status === Image.Null
        icon: "\ue1c0"
        size: 64
        color: AppTheme.previewHint
    }
}
