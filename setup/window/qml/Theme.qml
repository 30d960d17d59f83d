pragma Singleton
import QtQuick

// Fonts and colours shared by the window's views.
QtObject {
    readonly property string systemFamily: "Inter"
    readonly property string roundedFamily: "Comfortaa"
    // The rounded family draws Cyrillic т and д in their cursive forms
    // (like Latin m and g), which reads as broken Russian. Russian texts take
    // a geometric family with standard upright Cyrillic instead: no family in
    // the system's font packages is both rounded and right in Cyrillic.
    readonly property string cyrillicRoundedFamily: "Manrope"

    // The family for a rounded text in the window's language.
    function rounded(russian) {
        return russian ? cyrillicRoundedFamily : roundedFamily
    }
    readonly property string symbolFamily: "Material Icons"
    // Size of text that names no size of its own.
    readonly property int defaultSize: 13

    // Foregrounds: the default text colour and the dimmed one for less
    // important text.
    readonly property color primary: Qt.rgba(0, 0, 0, 0.85)
    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)

    readonly property color tint: Qt.rgba(0.22, 0.35, 0.60, 1)
    // The tint at 85 % over white: reads as the button at rest made paler,
    // and white on it still reaches 4.5:1.
    readonly property color busyTint: Qt.rgba(0.337, 0.4475, 0.66, 1)
    readonly property color green: Qt.rgba(0.20, 0.78, 0.35, 1)
    readonly property color blue: Qt.rgba(0.0, 0.48, 1.0, 1)
    readonly property color red: Qt.rgba(1.0, 0.23, 0.19, 1)

    // Keyboard focus: the tint, lighter so that it reads as a halo around
    // the tinted action button too.
    readonly property color focusRing: Qt.rgba(0.22, 0.35, 0.60, 0.7)
}
