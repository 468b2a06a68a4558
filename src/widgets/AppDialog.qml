import QtQuick
import QtQuick.Controls
import Varnesk.Theme

// A modal dialog in the theme's colours with a plain-text heading. By default neither a press
// outside nor Escape closes it: it closes through its own buttons.
Dialog {
    id: dialog

    property string heading
    property int headingAlignment: Text.AlignLeft

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 24
    topPadding: 8
    bottomPadding: 16
    background: Rectangle {
        color: AppTheme.dialogBackground
        radius: 16
        border.width: AppTheme.dark ? 0.5 : 0
        border.color: AppTheme.divider
    }
    header: PlainLabel {
        objectName: "dialogHeading"
        text: dialog.heading
        horizontalAlignment: dialog.headingAlignment
        visible: text.length > 0
        textStyle: AppTheme.titleMedium
        padding: 24
        bottomPadding: 8
        elide: Text.ElideRight
        maximumLineCount: 2
        wrapMode: Text.Wrap
    }
    Overlay.modal: Rectangle {
        color: "#52000000"
    }
}
