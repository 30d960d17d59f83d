import QtQuick
import QtQuick.Layouts

// One numbered step of the intro panel: a number disc, then title and text.
// Only the disc shows whether the step is the current one.
RowLayout {
    id: step

    property int number
    property string title
    property string bodyText
    property bool active

    spacing: 14

    // One list item per step; the current one is the selected item, as
    // the filled disc shows it on screen.
    Accessible.role: Accessible.ListItem
    Accessible.name: step.number + ". " + step.title
    Accessible.description: step.bodyText
    Accessible.selectable: true
    Accessible.selected: step.active

    Rectangle {
        objectName: "disc"
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
        radius: 16
        color: step.active ? Qt.rgba(0.21, 0.31, 0.57, 1) : Qt.rgba(1, 1, 1, 0.65)

        PlainText {
            objectName: "digit"
            anchors.centerIn: parent
            text: step.number.toString()
            font.pixelSize: 14
            font.weight: Font.Bold
            color: step.active ? "white" : Qt.rgba(0.30, 0.36, 0.44, 1)
        }
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: 4

        PlainText {
            objectName: "title"
            text: step.title
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Qt.rgba(0.19, 0.26, 0.35, 1)
        }
        PlainText {
            objectName: "bodyText"
            Layout.fillWidth: true
            text: step.bodyText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Qt.rgba(0.41, 0.47, 0.55, 1)
        }
    }
}
