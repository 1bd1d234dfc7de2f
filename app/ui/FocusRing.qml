// The keyboard focus of a control: a ring just outside it, only for focus that came from the
// keyboard (visualFocus), so a click leaves no ring behind.
import QtQuick
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Rectangle {
    objectName: "focusRing"
    property Item control
    property real cornerRadius: 4
    readonly property real gap: 2

    anchors.fill: parent
    anchors.margins: -(gap + border.width)
    radius: cornerRadius + gap + border.width
    color: "transparent"
    border.width: 2
    border.color: Ui.Palette.focusRing
    visible: !!control && control.visualFocus
}
