import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Varnesk.Theme

// A modal dialog in the theme's colours with a plain-text heading. By default neither a press
// outside nor Escape closes it: it closes through its own buttons.
Dialog {
    id: dialog

    property string heading
    property int headingAlignment: Text.AlignLeft
    // The button Return presses, for a dialog the user opened. Dialogs that open unasked while
    // the user may be typing leave it unset: there a keyboard user moves to a button.
    // The template's type, which every style's button is: the styled AbstractButton of this
    // import refused the theme's buttons, so Return pressed nothing.
    property T.AbstractButton defaultButton: null

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    // The toolkit names a dialog by its title, which our own header shows (an Accessible
    // declared on a popup never reaches its item).
    title: heading
    // The keys go into the dialog: Tab moves through its controls, Escape reaches its policy.
    focus: true

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.opened && dialog.defaultButton !== null && dialog.defaultButton.enabled
        onActivated: dialog.defaultButton.clicked()
    }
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
        color: AppTheme.scrim
    }
}
