// A borderless footer action in the secondary text colour: symbol and label, or the symbol alone
// with the label as tooltip.
import QtQuick
import QtQuick.Controls
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ToolButton {
    id: button
    property string symbol
    property bool iconOnly: false

    display: iconOnly ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
    icon.name: Symbols.icon(symbol)
    icon.color: Ui.Palette.secondaryText
    icon.width: 16
    icon.height: 16
    font.pointSize: Fonts.caption
    palette.buttonText: Ui.Palette.secondaryText
    Accessible.role: Accessible.Button
    Accessible.name: text
    ToolTip.text: text
    ToolTip.visible: iconOnly && hovered
    ToolTip.delay: 600
}
