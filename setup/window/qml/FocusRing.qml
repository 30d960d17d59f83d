import QtQuick
import QtQuick.Templates as T

// The ring that shows which control the keyboard acts on: a band in the
// window's tint, drawn just outside the control so that it stands out on the
// white panel and around the tinted action button alike. Keyboard focus
// only: a click does not draw it.
Rectangle {
    // The control whose focus it shows, and the shape it follows.
    required property T.Control control
    property real controlRadius: 0
    readonly property real gap: 2

    anchors.fill: parent
    anchors.margins: -(gap + border.width)
    radius: controlRadius + gap + border.width
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: control.visualFocus
    Accessible.ignored: true
}
