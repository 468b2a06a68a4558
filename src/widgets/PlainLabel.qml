import QtQuick
import Varnesk.Theme

// The one label for every text on screen: always plain text, so that markup in a peer's alias
// or file name shows as typed and never fetches anything.
Text {
    property var textStyle: AppTheme.bodyMedium

    textFormat: Text.PlainText
    font.pixelSize: textStyle.pixelSize
    font.weight: textStyle.weight
    lineHeight: textStyle.lineHeight
    lineHeightMode: Text.ProportionalHeight
    color: textStyle.color
    // A screen reader reads the text as it shows, never as markup.
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
