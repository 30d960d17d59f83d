import QtQuick

// Says a short message to a screen reader: an object of the notification
// role that appears. Orca 43 speaks a notification that appears; an alert it
// takes only as a whole window, and a changed name only on the focused
// object, so neither reaches the user from inside the window.
//
// Two objects take turns: Orca skips an event when a newer one of the same
// kind for the same object is already waiting, so two messages close
// together from one object would lose the first.
Item {
    id: announcer

    // The message last said; stays readable in the tree until the next one.
    readonly property string message: first.visible ? first.message : second.visible ? second.message : ""

    function say(text) {
        const next = first.visible ? second : first
        const other = next === first ? second : first
        other.visible = false
        // Hidden first, so the same object saying a message again is heard.
        next.visible = false
        next.message = text
        next.visible = true
    }

    width: 0
    height: 0

    component Announcement: Item {
        property string message: ""

        objectName: "announcement"
        visible: false
        width: 0
        height: 0
        Accessible.role: Accessible.Notification
        Accessible.name: message
    }

    Announcement {
        id: first
    }
    Announcement {
        id: second
    }
}
