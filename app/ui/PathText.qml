// One path in a small monospaced face on one line, shortened in the middle, whole in the tooltip.
import QtQuick
import QtQuick.Controls
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Label {
    id: label
    property string path

    text: path
    textFormat: Text.PlainText
    elide: Text.ElideMiddle
    maximumLineCount: 1
    wrapMode: Text.NoWrap
    font.family: "monospace"
    font.pointSize: Fonts.caption
    color: Ui.Palette.secondaryText
    Accessible.role: Accessible.StaticText
    Accessible.name: path

    HoverHandler { id: hover }
    ToolTip.text: path
    ToolTip.visible: hover.hovered && truncated
    ToolTip.delay: 500
}
