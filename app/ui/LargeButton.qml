// A full-width onboarding button; the prominent one is filled with the accent colour, flat and
// dark enough for its white label (the style's gradient would lighten it).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

PushButton {
    id: button
    property bool prominent: false

    Layout.fillWidth: true
    topPadding: 9
    bottomPadding: 9
    font.pointSize: Fonts.body
    font.weight: prominent ? Font.DemiBold : Font.Normal
    highlighted: prominent
    palette.button: Ui.Palette.buttonFace
    palette.buttonText: prominent ? "white" : Ui.Palette.primary

    // Over the style's panel (z -1), under the label.
    Rectangle {
        objectName: "prominentFill"
        visible: button.prominent
        z: -0.5
        anchors.fill: parent
        radius: 3
        color: button.down ? Qt.darker(Ui.Palette.accentFill, 1.15) : Ui.Palette.accentFill
        border.color: Qt.darker(Ui.Palette.accentFill, 1.25)
    }
}
