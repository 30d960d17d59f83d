import QtQuick
import QtQuick.Controls.Fusion
import Vesk.Setup

// The code entry, plain or masking. Showing the code swaps one for the
// other rather than changing the echo of one field: a screen reader learns
// an object's role once, and would keep calling a field shown in clear a
// password field and keep its contents from the user.
TextField {
    id: entry

    required property SetupState model
    required property bool secure
    // The caption above the field, which names and labels it.
    required property Text accessibleLabel

    // Every edit stores the whole text, untrimmed; the state's value flows
    // back in (emptied when an install starts).
    text: entry.model.code
    onTextEdited: entry.model.code = text
    echoMode: entry.secure ? TextInput.Password : TextInput.Normal
    placeholderText: Copy.text("Enter code", "Введите код", entry.model.russian)
    font.family: Theme.systemFamily
    font.pixelSize: Theme.defaultSize
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5
    // The hint in the empty field describes it.
    Accessible.name: accessibleLabel.text
    Accessible.description: placeholderText
    background: Rectangle {
        implicitHeight: 26
        radius: 6
        color: "white"
        border.width: entry.activeFocus ? 2 : 1
        border.color: entry.activeFocus ? Qt.rgba(0.22, 0.35, 0.60, 0.6) : Qt.rgba(0, 0, 0, 0.18)
    }
}
