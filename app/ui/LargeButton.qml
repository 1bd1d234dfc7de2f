// A full-width onboarding button; the prominent one is filled with the accent colour.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Button {
    id: button
    property bool prominent: false

    Layout.fillWidth: true
    topPadding: 9
    bottomPadding: 9
    font.pointSize: Fonts.body
    font.weight: prominent ? Font.DemiBold : Font.Normal
    highlighted: prominent
    palette.button: prominent ? Ui.Palette.accent : Ui.Palette.buttonFace
    palette.buttonText: prominent ? "white" : Ui.Palette.primary
    Accessible.role: Accessible.Button
    Accessible.name: text
}
