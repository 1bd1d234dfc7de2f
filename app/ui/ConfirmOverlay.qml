// A pending confirmation laid over the whole popover. The dimmed layer swallows clicks, so only
// the card's buttons (or Escape) answer it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Item {
    id: overlay
    property var confirm
    signal cancel()
    signal accept()

    Rectangle {
        objectName: "confirm.dim"
        anchors.fill: parent
        color: Ui.Palette.alpha(Ui.Palette.surface, 0.78)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: overlay.visible
        onActivated: overlay.cancel()
    }

    Item {
        id: cardArea
        anchors.centerIn: parent
        width: parent.width - 36
        height: card.height

        // A soft shadow: rings of fading black around the card.
        Repeater {
            model: 6
            Rectangle {
                required property int index
                anchors.fill: parent
                anchors.margins: -(index + 1) * 2
                radius: 12 + (index + 1) * 2
                color: "transparent"
                border.width: 2
                border.color: Qt.rgba(0, 0, 0, 0.33 * Math.pow(0.55, index + 1))
            }
        }

        Rectangle {
            id: card
            objectName: "confirm.card"
            width: parent.width
            height: content.implicitHeight + 28
            radius: 12
            color: Ui.Palette.windowBackground
            border.width: 1
            border.color: Ui.Palette.alpha(Ui.Palette.primary, 0.12)

            ColumnLayout {
                id: content
                anchors.fill: parent
                anchors.margins: 14
                spacing: 10

                RowLayout {
                    spacing: 8
                    SymbolIcon {
                        Layout.alignment: Qt.AlignTop
                        symbol: "exclamationmark.triangle.fill"
                        color: Ui.Palette.red
                        size: 18
                    }
                    Label {
                        Layout.fillWidth: true
                        text: overlay.confirm ? overlay.confirm.title : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        font.pointSize: Fonts.headline
                        font.weight: Font.DemiBold
                        color: Ui.Palette.primary
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: overlay.confirm ? overlay.confirm.message : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    font.pointSize: Fonts.callout
                    color: Ui.Palette.primary
                }
                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "confirm.cancel"
                        text: Texts.tr("action.cancel")
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        onClicked: overlay.cancel()
                    }
                    DangerButtonStyle {
                        objectName: "confirm.ok"
                        text: overlay.confirm ? overlay.confirm.button : ""
                        onClicked: overlay.accept()
                    }
                }
            }
        }
    }
}
