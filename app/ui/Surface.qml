// The background every window of the application draws on, with the control palette of the
// current appearance: the controls' style keeps its own light palette otherwise.
import QtQuick
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Rectangle {
    color: Ui.Palette.surface
    palette.window: Ui.Palette.windowBackground
    palette.windowText: Ui.Palette.primary
    palette.base: Ui.Palette.field
    palette.alternateBase: Ui.Palette.surface
    palette.text: Ui.Palette.primary
    palette.button: Ui.Palette.buttonFace
    palette.buttonText: Ui.Palette.primary
    palette.brightText: "white"
    palette.highlight: Ui.Palette.accent
    palette.highlightedText: "white"
    palette.link: Ui.Palette.accentText
    palette.placeholderText: Ui.Palette.secondaryText
    palette.toolTipBase: Ui.Palette.windowBackground
    palette.toolTipText: Ui.Palette.primary
    palette.light: Qt.lighter(Ui.Palette.buttonFace, 1.15)
    palette.midlight: Qt.lighter(Ui.Palette.buttonFace, 1.05)
    palette.mid: Ui.Palette.dark ? Qt.darker(Ui.Palette.buttonFace, 1.25) : Qt.darker(Ui.Palette.buttonFace, 1.12)
    palette.dark: Ui.Palette.dark ? Qt.darker(Ui.Palette.buttonFace, 1.6) : Qt.darker(Ui.Palette.buttonFace, 1.35)
    palette.shadow: "black"
    palette.disabled.buttonText: Ui.Palette.alpha(Ui.Palette.primary, 0.45)
    palette.disabled.windowText: Ui.Palette.alpha(Ui.Palette.primary, 0.45)
    palette.disabled.text: Ui.Palette.alpha(Ui.Palette.primary, 0.45)
}
