import QtQuick
import Varnesk.Theme
import Varnesk.Media

// The root of a secondary window: the image preview page.
ImagePreviewPage {
    anchors.fill: parent

    // The preview window is always dark.
    Component.onCompleted: AppTheme.mode = "dark"
}
