// A pending confirmation laid over the whole popover. The dimmed layer swallows clicks and the
// keyboard stays in the card (Tab cycles Cancel and the card's button), so only the card (or
// Escape) answers it. It takes the focus to Cancel, the safe choice, when it appears, and gives
// it back where it was when it goes.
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

    // Where the focus was before the card took it.
    property Item returnFocusTo: null

    function takeFocus() {
        let focused = overlay.Window.activeFocusItem
        for (let item = focused; item; item = item.parent) {
            if (item === overlay)
                focused = null
        }
        overlay.returnFocusTo = focused
        cancelButton.forceActiveFocus(Qt.TabFocusReason)
    }
    Component.onCompleted: if (visible) takeFocus()
    onVisibleChanged: {
        if (visible) {
            takeFocus()
        } else {
            const back = overlay.returnFocusTo
            overlay.returnFocusTo = null
            if (back && back.visible && back.enabled)
                back.forceActiveFocus(Qt.TabFocusReason)
        }
    }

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
            // Announced when it appears, with its question.
            Accessible.role: Accessible.Dialog
            Accessible.name: overlay.confirm ? overlay.confirm.title : ""
            Accessible.description: overlay.confirm ? overlay.confirm.message : ""
            Accessible.ignored: !visible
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
                    PushButton {
                        id: cancelButton
                        objectName: "confirm.cancel"
                        text: Texts.tr("action.cancel")
                        KeyNavigation.tab: okButton
                        KeyNavigation.backtab: okButton
                        onClicked: overlay.cancel()
                    }
                    DangerButtonStyle {
                        id: okButton
                        objectName: "confirm.ok"
                        text: overlay.confirm ? overlay.confirm.button : ""
                        KeyNavigation.tab: cancelButton
                        KeyNavigation.backtab: cancelButton
                        onClicked: overlay.accept()
                    }
                }
            }
        }
    }
}
