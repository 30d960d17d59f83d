import QtQuick

// Says a short message to a screen reader: an object of the notification
// role that appears. Orca 43 speaks a notification that appears; an alert it
// takes only as a whole window, and a changed name only on the focused
// object, so neither reaches the user from inside the window.
Item {
    id: announcer

    // The message last said; stays readable in the tree until the next one.
    property string message: ""

    function say(text) {
        // Hidden first, so the same message said twice is heard twice.
        visible = false
        message = text
        visible = true
    }

    visible: false
    width: 0
    height: 0
    Accessible.role: Accessible.Notification
    Accessible.name: message
}
