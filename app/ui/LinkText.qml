// A text link in the accent colour, optionally after a symbol (the back link).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

PushButton {
    id: link
    property string symbol: ""

    flat: true
    padding: 0
    ringRadius: 3
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    Accessible.role: Accessible.Link
    background: null
    contentItem: RowLayout {
        spacing: 2
        SymbolIcon {
            visible: link.symbol !== ""
            symbol: link.symbol
            size: 14
            color: Ui.Palette.accentText
        }
        Label {
            text: link.text
            color: Ui.Palette.accentText
            font.pointSize: Fonts.callout
            font.underline: link.hovered
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
