import QtQuick
import Varnesk.Theme

// Selectable, read-only text of a peer: always plain, so markup shows as typed and fetches
// nothing. Links are coloured on its document from C++, never built as markup.
TextEdit {
    property var textStyle: AppTheme.bodyMedium

    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    persistentSelection: false
    wrapMode: TextEdit.Wrap
    font.pixelSize: textStyle.pixelSize
    font.weight: textStyle.weight
    color: textStyle.color
    selectionColor: AppTheme.selection
    selectedTextColor: color
}
