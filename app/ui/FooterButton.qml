// A borderless footer action in the secondary text colour: symbol and label, or the symbol alone
// with the label as tooltip.
import QtQuick
import QtQuick.Controls
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

PushButton {
    id: button
    property string symbol
    property bool iconOnly: false

    // A tool button's size: the push button's panel would be at least 80 wide.
    flat: true
    padding: 6
    implicitWidth: Math.max(20, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(20, implicitContentHeight + topPadding + bottomPadding)
    display: iconOnly ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
    icon.name: Symbols.icon(symbol)
    icon.color: Ui.Palette.secondaryText
    icon.width: 16
    icon.height: 16
    font.pointSize: Fonts.caption
    palette.buttonText: Ui.Palette.secondaryText
    ToolTip.text: text
    ToolTip.visible: iconOnly && hovered
    ToolTip.delay: 600
}
