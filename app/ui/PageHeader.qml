// Top of the holders and no-response pages: a back link, the title and an optional subtitle.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ColumnLayout {
    id: header
    property string title
    property var subtitle
    signal back()

    spacing: 6

    AbstractButton {
        id: backLink
        objectName: "back"
        text: Texts.tr("action.back")
        Accessible.role: Accessible.Link
        Accessible.name: text
        onClicked: header.back()
        contentItem: RowLayout {
            spacing: 2
            SymbolIcon { symbol: "chevron.left"; size: 14; color: Ui.Palette.accent }
            Label {
                text: backLink.text
                color: Ui.Palette.accent
                font.pointSize: Fonts.callout
                font.underline: backLink.hovered
            }
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
    Label {
        objectName: "header.title"
        Layout.fillWidth: true
        text: header.title
        textFormat: Text.PlainText
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        font.pointSize: Fonts.headline
        font.weight: Font.DemiBold
        color: Ui.Palette.primary
    }
    Label {
        objectName: "header.subtitle"
        Layout.fillWidth: true
        visible: header.subtitle !== undefined && header.subtitle !== null && header.subtitle !== ""
        text: visible ? header.subtitle : ""
        textFormat: Text.PlainText
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        font.pointSize: Fonts.callout
        color: Ui.Palette.secondaryText
    }
}
