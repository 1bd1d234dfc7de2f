// A text link in the accent colour.
import QtQuick
import QtQuick.Controls
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

AbstractButton {
    id: link
    Accessible.role: Accessible.Link
    Accessible.name: text
    contentItem: Label {
        text: link.text
        color: Ui.Palette.accent
        font.pointSize: Fonts.callout
        font.underline: link.hovered
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
