// One of the pages' symbols from the icon theme, tinted like text.
import QtQuick
import QtQuick.Controls.impl
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

IconImage {
    property string symbol
    property real size: 16

    name: Symbols.icon(symbol)
    width: size
    height: size
    sourceSize: Qt.size(size, size)
    color: Ui.Palette.secondaryText
    Accessible.ignored: true
}
