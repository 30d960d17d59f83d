import QtQuick
import Vesk.Setup

// A named symbol drawn with the icon font, so it takes the size and colour
// given to it like text. Decorative: hidden from assistive technology.
Text {
    property string name

    text: Symbols.glyph(name)
    textFormat: Text.PlainText
    color: Theme.primary
    font.family: Theme.symbolFamily
    font.pixelSize: Theme.defaultSize
    Accessible.ignored: true
}
