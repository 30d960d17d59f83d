import QtQuick
import QtQuick.Window
import Vesk.Setup

// One setup window: a fixed 900 by 584 frame around its root view. The state
// object and the factory that opens further windows come from C++.
Window {
    id: window

    required property SetupState setupState
    required property SetupWindowFactory windows

    width: 900
    height: 584
    minimumWidth: 900
    maximumWidth: 900
    minimumHeight: 584
    maximumHeight: 584
    title: Application.displayName
    color: Qt.rgba(0.96, 0.97, 0.99, 1)

    SetupView {
        objectName: "setupView"
        anchors.fill: parent
        model: window.setupState
    }

    Shortcut {
        // This qmllint cannot look up enumerations of value types such as
        // StandardKey, which the engine resolves.
        sequences: [StandardKey.New] // qmllint disable unqualified
        context: Qt.WindowShortcut
        onActivated: window.windows.newWindow()
    }
}
