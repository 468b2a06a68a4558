import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// The theme's scroll bar: a thumb in the tertiary text colour at 55 %, at least 48 px long.
ScrollBar {
    id: bar

    readonly property real length: orientation === Qt.Vertical ? height : width

    // The toolkit draws the thumb in these colours, greys of its own otherwise.
    palette.mid: AppTheme.scrollbarThumb
    palette.dark: AppTheme.scrollbarThumb
    minimumSize: length > 0 ? Math.min(1, 48 / length) : 0
}
