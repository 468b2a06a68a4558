import QtQuick
import Varnesk.Theme

// One icon of the icon font, by code point (Icons.paste).
Text {
    property string icon
    property int size: 20

    text: icon
    textFormat: Text.PlainText
    font.family: AppTheme.iconFontFamily
    font.pixelSize: size
    color: AppTheme.secondaryText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    // An icon's code point means nothing read aloud; what it stands for names its control.
    Accessible.ignored: true
}
