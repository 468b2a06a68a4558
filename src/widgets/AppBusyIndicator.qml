import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme

// The theme's circular progress indicator, in the accent.
BusyIndicator {
    palette.dark: AppTheme.accent
}
