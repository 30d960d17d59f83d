import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Vesk.Setup

// The right column: language switch, then one of three contents chosen from
// the state (success, existing installation, code entry), then two
// footnotes. The only part of the window the user acts on.
Item {
    id: panel

    required property SetupState model

    // The code entry and the action button while the code content is shown
    // (null otherwise): the keyboard order runs through them and the
    // language button.
    property Item codeEntry: null
    property Item actionButton: null
    // The language button, for the keyboard order inside the code content.
    readonly property Item languageSwitch: languageButton

    function tr(english, russianText) {
        return Copy.text(english, russianText, panel.model.russian)
    }

    // Says what the panel now shows, once the window is the user's: a
    // message said to a window not yet active is not heard.
    function announce(text) {
        pendingAnnouncement = text
        if (Window.active)
            sayLater.restart()
    }

    property string pendingAnnouncement: ""

    // A heading and its text as one message, with a stop between them where
    // the heading has none, so a speech synthesiser pauses there.
    function sentences(heading, text) {
        return /[.!?…]$/.test(heading) ? heading + " " + text : heading + ". " + text
    }

    function sayPending() {
        if (pendingAnnouncement === "")
            return
        announcer.say(pendingAnnouncement)
        pendingAnnouncement = ""
    }

    Window.onActiveChanged: {
        if (Window.active)
            sayLater.restart()
    }

    // Once the handlers of the change that is said have run, among them
    // any that moves the focus.
    Timer {
        id: sayLater

        interval: 0
        onTriggered: panel.sayPending()
    }

    // Every change the panel shows by itself is said, after any move of the
    // keyboard focus it brings: a screen reader cuts short what it is
    // saying when the focus moves.
    Connections {
        target: panel.model
        function onBusyChanged() {
            if (panel.model.busy)
                panel.announce(panel.tr("Connecting securely…", "Подключаем…"))
        }
        function onErrorChanged() {
            if (panel.model.error !== "" && !panel.model.alreadyInstalled)
                panel.announce(panel.model.error)
        }
        function onRussianChanged() {
            // The language now in use, in its own words.
            panel.announce(panel.model.russian ? "Русский" : "English")
        }
    }

    Announcer {
        id: announcer

        objectName: "announcer"
    }

    // The translucent white lets the window's gradient show through faintly.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(1, 1, 1, 0.82)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 38
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            PlainText {
                text: panel.tr("LET'S GET STARTED", "НАЧНЁМ")
                font.pixelSize: 10
                font.weight: Font.Bold
                font.letterSpacing: 2
                color: Theme.secondary
            }

            Item {
                Layout.fillWidth: true
            }

            Button {
                id: languageButton

                // Names the language a press switches to.
                readonly property string label: panel.model.russian ? "English" : "Русский"

                objectName: "languageButton"
                padding: 0
                // Reached with Tab only: a click leaves the keyboard where
                // it was, so typing into the code entry goes on.
                focusPolicy: Qt.TabFocus
                KeyNavigation.tab: panel.codeEntry
                KeyNavigation.backtab: panel.actionButton
                background: null
                contentItem: PlainText {
                    text: languageButton.label
                    color: languageButton.down ? Qt.darker(Theme.tint, 1.4) : Theme.tint
                    Accessible.ignored: true
                }
                Accessible.role: Accessible.Button
                Accessible.name: label
                // Assistive tools press through here; it takes the place of
                // the control's own handling, so a press flips only once.
                Accessible.onPressAction: languageButton.clicked()
                onClicked: panel.model.russian = !panel.model.russian
                // Return activates a focused button, as elsewhere on the
                // desktop; the style knows only Space.
                Keys.onReturnPressed: languageButton.clicked()
                Keys.onEnterPressed: languageButton.clicked()

                FocusRing {
                    control: languageButton
                    controlRadius: 2
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        Loader {
            id: middle

            objectName: "middleContent"
            Layout.fillWidth: true
            // A focus scope: the code entry inside takes the keyboard when
            // the window opens.
            focus: true
            // alreadyInstalled is looked at afresh whenever any field of the
            // state is assigned.
            sourceComponent: panel.model.completed ? successContent
                             : panel.model.alreadyInstalled ? existingContent
                             : codeContent
        }

        Item {
            Layout.fillHeight: true
        }

        RowLayout {
            spacing: 5

            Symbol {
                name: "lock.shield"
                font.pixelSize: 11
                color: Theme.secondary
            }
            PlainText {
                text: panel.tr("No Terminal or Node.js setup required.", "Терминал и установка Node.js не нужны.")
                font.pixelSize: 11
                color: Theme.secondary
            }
        }

        PlainText {
            text: panel.tr("Engineering preview · Not Apple-notarized yet.",
                           "Инженерная версия · Пока без нотарификации Apple.")
            font.pixelSize: 10
            color: Theme.secondary
        }
    }

    Component {
        id: successContent

        ColumnLayout {
            id: successView

            // The panel, reached once through the loading context: this
            // Qt cannot load a component bound to its file from a Loader,
            // so the tooling cannot see that the panel is in reach here.
            readonly property ConnectPanel owner: panel // qmllint disable unqualified

            objectName: "successContent"
            spacing: 14

            // The code entry that had the keyboard is gone; the language
            // button is all that is left to act on.
            Component.onCompleted: {
                successView.owner.languageSwitch.forceActiveFocus()
                successView.owner.announce(successView.owner.sentences(successTitle.text, successBody.text))
            }

            Symbol {
                name: "checkmark.seal.fill"
                font.pixelSize: 44
                color: Theme.green
            }
            PlainText {
                id: successTitle

                text: successView.owner.tr("You're connected!", "Вы подключены!")
                font.family: Theme.rounded(successView.owner.model.russian)
                font.pixelSize: 25
                font.weight: Font.Bold
            }
            PlainText {
                id: successBody

                Layout.fillWidth: true
                text: successView.owner.tr("VESK was installed and the connection check passed.",
                                           "VESK установлен, проверка подключения пройдена.")
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.secondary
            }
        }
    }

    Component {
        id: existingContent

        ColumnLayout {
            id: existingView

            // The panel, reached once through the loading context: this
            // Qt cannot load a component bound to its file from a Loader,
            // so the tooling cannot see that the panel is in reach here.
            readonly property ConnectPanel owner: panel // qmllint disable unqualified

            objectName: "existingContent"
            spacing: 14

            // Said when the window opens on it, or when the installation
            // appears while it is open. The code entry is gone, if it was
            // there; the language button is all that is left to act on.
            Component.onCompleted: {
                existingView.owner.languageSwitch.forceActiveFocus()
                existingView.owner.announce(existingView.owner.sentences(existingTitle.text, existingBody.text))
            }

            Symbol {
                name: "checkmark.shield.fill"
                font.pixelSize: 44
                color: Theme.blue
            }
            PlainText {
                id: existingTitle

                text: existingView.owner.tr("VESK is already installed", "VESK уже установлен")
                font.family: Theme.rounded(existingView.owner.model.russian)
                font.pixelSize: 23
                font.weight: Font.DemiBold
            }
            PlainText {
                id: existingBody

                Layout.fillWidth: true
                text: existingView.owner.tr("Your account and current settings are protected. This wizard will not replace them.",
                                            "Ваш аккаунт и настройки защищены. Мастер их не заменит.")
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.secondary
            }
        }
    }

    Component {
        id: codeContent

        ColumnLayout {
            id: codeView

            // The panel, reached once through the loading context: this
            // Qt cannot load a component bound to its file from a Loader,
            // so the tooling cannot see that the panel is in reach here.
            readonly property ConnectPanel owner: panel // qmllint disable unqualified

            objectName: "codeContent"
            spacing: 16

            Component.onCompleted: {
                codeView.owner.codeEntry = codeEntry.item as Item
                codeView.owner.actionButton = actionButton
            }

            // After an outcome, and when a run starts from the keyboard on
            // the button that then goes dim, typing goes to the code entry.
            Connections {
                target: codeView.owner.model
                function onBusyChanged() { codeEntry.forceActiveFocus() }
            }

            Symbol {
                name: "person.crop.circle.badge.checkmark"
                font.pixelSize: 43
                color: Theme.tint
            }
            PlainText {
                text: codeView.owner.tr("Connect this Mac", "Подключите этот Mac")
                font.family: Theme.rounded(codeView.owner.model.russian)
                font.pixelSize: 25
                font.weight: Font.DemiBold
            }
            PlainText {
                Layout.fillWidth: true
                text: codeView.owner.tr("Get a one-time Mac pairing code from your VESK account, then paste it here.",
                                        "Получите одноразовый код в аккаунте VESK и вставьте сюда.")
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.secondary
            }

            ColumnLayout {
                objectName: "codeField"
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 9

                PlainText {
                    id: codeCaption

                    text: codeView.owner.tr("ONE-TIME CODE", "ОДНОРАЗОВЫЙ КОД")
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1
                    color: Theme.secondary
                }

                Loader {
                    id: codeEntry

                    Layout.fillWidth: true
                    // A focus scope: the field inside takes the keyboard when
                    // the window opens, and keeps it across a swap.
                    focus: true
                    sourceComponent: codeView.owner.model.showCode ? plainEntry : secureEntry
                    onLoaded: codeView.owner.codeEntry = item as Item
                }

                // The fields are made inside the loader's context, where
                // the tooling does not see this content's ids.
                // qmllint disable unqualified
                Component {
                    id: secureEntry

                    CodeEntry {
                        objectName: "codeEntry"
                        model: codeView.owner.model
                        secure: true
                        accessibleLabel: codeCaption
                        focus: true
                        KeyNavigation.tab: showCodeBox
                        KeyNavigation.backtab: codeView.owner.languageSwitch
                    }
                }

                Component {
                    id: plainEntry

                    CodeEntry {
                        objectName: "codeEntry"
                        model: codeView.owner.model
                        secure: false
                        accessibleLabel: codeCaption
                        focus: true
                        KeyNavigation.tab: showCodeBox
                        KeyNavigation.backtab: codeView.owner.languageSwitch
                    }
                }
                // qmllint enable unqualified

                CheckBox {
                    id: showCodeBox

                    objectName: "showCodeBox"
                    padding: 0
                    focusPolicy: Qt.TabFocus
                    KeyNavigation.tab: actionButton
                    KeyNavigation.backtab: codeEntry.item as Item
                    text: codeView.owner.tr("Show code", "Показать код")
                    font.family: Theme.systemFamily
                    font.pixelSize: 11
                    checked: codeView.owner.model.showCode
                    onToggled: codeView.owner.model.showCode = checked
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: text
                    Accessible.checkable: true
                    Accessible.checked: checked
                    Accessible.onPressAction: codeView.owner.model.showCode = !codeView.owner.model.showCode
                    Accessible.onToggleAction: codeView.owner.model.showCode = !codeView.owner.model.showCode
                    // Drawn here rather than by the style, with the same
                    // symbol font as every other mark in the window.
                    indicator: Rectangle {
                        x: showCodeBox.leftPadding
                        y: showCodeBox.topPadding + (showCodeBox.availableHeight - height) / 2
                        implicitWidth: 14
                        implicitHeight: 14
                        radius: 3
                        color: showCodeBox.checked ? Theme.tint : "white"
                        border.width: showCodeBox.checked ? 0 : 1
                        border.color: Qt.rgba(0, 0, 0, 0.3)

                        Symbol {
                            anchors.centerIn: parent
                            visible: showCodeBox.checked
                            name: "checkmark"
                            font.pixelSize: 12
                            color: "white"
                        }

                        FocusRing {
                            control: showCodeBox
                            controlRadius: 3
                        }
                    }
                    contentItem: PlainText {
                        leftPadding: showCodeBox.indicator.width + showCodeBox.spacing
                        verticalAlignment: Text.AlignVCenter
                        text: showCodeBox.text
                        font: showCodeBox.font
                        Accessible.ignored: true
                    }
                }
            }

            Button {
                id: actionButton

                readonly property bool busy: codeView.owner.model.busy
                readonly property string label: busy ? codeView.owner.tr("Connecting securely…", "Подключаем…")
                                                     : codeView.owner.tr("Connect & install", "Подключить и установить")

                objectName: "actionButton"
                Layout.fillWidth: true
                focusPolicy: Qt.TabFocus
                KeyNavigation.tab: codeView.owner.languageSwitch
                KeyNavigation.backtab: showCodeBox
                enabled: !busy && codeView.owner.model.trimmedCode(codeView.owner.model.code) !== ""
                // Dimmed while there is no code; while an install runs the
                // label is the only progress text, so the fill pales only
                // as far as keeps white on it readable (4.5:1).
                opacity: enabled || busy ? 1 : 0.45
                topPadding: 9
                bottomPadding: 9
                leftPadding: 12
                rightPadding: 12
                Accessible.role: Accessible.Button
                Accessible.name: label
                Accessible.onPressAction: {
                    if (actionButton.enabled)
                        actionButton.clicked()
                }
                // begin() decides whether anything happens.
                onClicked: codeView.owner.model.begin()
                // Return activates a focused button, as elsewhere on the
                // desktop; the style knows only Space.
                Keys.onReturnPressed: actionButton.clicked()
                Keys.onEnterPressed: actionButton.clicked()

                background: Rectangle {
                    radius: 6
                    color: actionButton.busy ? Theme.busyTint
                           : actionButton.down ? Qt.darker(Theme.tint, 1.2) : Theme.tint

                    FocusRing {
                        control: actionButton
                        controlRadius: 6
                    }
                }

                // A custom label: the button's own would take "&" for a
                // mnemonic marker. Its inner id makes the assignment
                // immediate rather than deferred, which a label the style
                // never replaces does not mind.
                contentItem: Item { // qmllint disable deferred-property-id
                    implicitWidth: actionRow.implicitWidth
                    implicitHeight: actionRow.implicitHeight

                    RowLayout {
                        id: actionRow

                        anchors.centerIn: parent
                        spacing: 9

                        BusyIndicator {
                            objectName: "spinner"
                            visible: actionButton.busy
                            running: actionButton.busy
                            padding: 0
                            implicitWidth: 16
                            implicitHeight: 16
                            palette.text: "white"
                            Accessible.ignored: true
                        }
                        Symbol {
                            visible: !actionButton.busy
                            name: "arrow.right"
                            font.pixelSize: Theme.defaultSize
                            color: "white"
                        }
                        PlainText {
                            text: actionButton.label
                            color: "white"
                            Accessible.ignored: true
                        }
                    }
                }
            }

            Loader {
                objectName: "errorLine"
                Layout.fillWidth: true
                active: codeView.owner.model.error !== ""
                visible: active
                sourceComponent: RowLayout {
                    id: errorRow

                    // The panel, reached once through the loading context: this
                    // Qt cannot load a component bound to its file from a Loader,
                    // so the tooling cannot see that the panel is in reach here.
                    readonly property ConnectPanel owner: panel // qmllint disable unqualified

                    spacing: 5
                    // Read as one text in review; the panel says it when it
                    // appears.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: errorRow.owner.model.error

                    Symbol {
                        Layout.alignment: Qt.AlignTop
                        name: "exclamationmark.triangle"
                        font.pixelSize: 12
                        color: Theme.red
                    }
                    PlainText {
                        Layout.fillWidth: true
                        text: errorRow.owner.model.error
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.red
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
