import QtQuick
import QtQuick.Controls

// The home of the main window. The desktop shell takes this place; until then it is a plain page.
Page {
    property QtObject translationProvider
}
