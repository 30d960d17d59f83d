import QtQuick

// A text of the window: shown as written (never as markup), in the system
// font, and exposed to assistive technology as static text named by what it
// shows.
Text {
    textFormat: Text.PlainText
    color: Theme.primary
    font.family: Theme.systemFamily
    font.pixelSize: Theme.defaultSize
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
