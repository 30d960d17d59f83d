import QtQuick
import QtQuick.Shapes
import Vesk.Setup

// The root view of a setup window: intro panel, divider and connect panel
// side by side over a diagonal gradient. Both panels follow the one state
// object, so they always show the same language and step.
Item {
    id: view

    required property SetupState model

    implicitWidth: 900
    implicitHeight: 584

    Shape {
        anchors.fill: parent

        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: view.width
                y2: view.height
                GradientStop { position: 0; color: Qt.rgba(0.96, 0.97, 0.99, 1) }
                GradientStop { position: 1; color: Qt.rgba(0.90, 0.93, 0.98, 1) }
            }
            startX: 0
            startY: 0
            PathLine { x: view.width; y: 0 }
            PathLine { x: view.width; y: view.height }
            PathLine { x: 0; y: view.height }
            PathLine { x: 0; y: 0 }
        }
    }

    Row {
        anchors.fill: parent
        spacing: 0

        IntroPanel {
            objectName: "introPanel"
            width: 450
            height: parent.height
            russian: view.model.russian
            completed: view.model.completed
        }

        Rectangle {
            objectName: "divider"
            width: 1
            height: parent.height
            color: Qt.rgba(0, 0, 0, 0.1)
        }

        ConnectPanel {
            objectName: "connectPanel"
            width: 449
            height: parent.height
            model: view.model
        }
    }
}
