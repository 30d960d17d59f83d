import QtQuick
import QtQuick.Layouts
import Vesk.Setup

// The left column: logo, promise and the three steps. It only shows; its two
// inputs are copies of the state's language and completion flags.
Item {
    id: panel

    property bool russian: false
    property bool completed: false

    function tr(english, russianText) {
        return Copy.text(english, russianText, panel.russian)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 38
        spacing: 0

        RowLayout {
            Layout.bottomMargin: 46
            spacing: 11

            Squircle {
                objectName: "logoBadge"
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                radius: 13
                color: Qt.rgba(0.22, 0.34, 0.60, 1)

                Symbol {
                    anchors.centerIn: parent
                    name: "sparkles"
                    font.pixelSize: 25
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }

            ColumnLayout {
                spacing: 2

                PlainText {
                    objectName: "wordmark"
                    text: "VESK"
                    font.family: Theme.roundedFamily
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    font.letterSpacing: 2.2
                }
                PlainText {
                    text: "MAC SETUP"
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.letterSpacing: 2.3
                    color: Theme.secondary
                }
            }
        }

        PlainText {
            objectName: "headline"
            Layout.fillWidth: true
            text: panel.tr("Your AI, right here.", "Ваш ИИ — рядом.")
            wrapMode: Text.Wrap
            font.family: Theme.rounded(panel.russian)
            font.pixelSize: 33
            font.weight: Font.DemiBold
            color: Qt.rgba(0.15, 0.23, 0.36, 1)
        }

        PlainText {
            objectName: "subtitle"
            Layout.fillWidth: true
            Layout.topMargin: 13
            text: panel.tr("Connect your Mac to your VESK account in a few simple steps.",
                           "Подключите Mac к аккаунту VESK за несколько простых шагов.")
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.secondary
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 40
            spacing: 22
            Accessible.role: Accessible.List
            Accessible.name: panel.tr("Steps", "Шаги")

            RoundStep {
                objectName: "step1"
                Layout.fillWidth: true
                number: 1
                title: panel.tr("Download VESK", "Загрузите VESK")
                bodyText: panel.tr("Everything you need is included.", "Всё необходимое уже в комплекте.")
                active: false
            }
            RoundStep {
                objectName: "step2"
                Layout.fillWidth: true
                number: 2
                title: panel.tr("Connect your account", "Подключите аккаунт")
                bodyText: panel.tr("Enter your one-time pairing code.", "Введите одноразовый код.")
                active: !panel.completed
            }
            RoundStep {
                objectName: "step3"
                Layout.fillWidth: true
                number: 3
                title: panel.tr("Start using VESK", "Начните пользоваться VESK")
                bodyText: panel.tr("VESK stays connected in the background.", "VESK поддерживает связь в фоне.")
                active: panel.completed
            }
        }

        Item {
            Layout.fillHeight: true
        }

        PlainText {
            objectName: "footer"
            text: panel.tr("English / Русский  •  Preview 0.14.3", "English / Русский  •  Версия 0.14.3")
            font.pixelSize: 11
            color: Theme.secondary
        }
    }
}
