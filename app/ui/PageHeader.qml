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

    LinkText {
        objectName: "back"
        symbol: "chevron.left"
        text: Texts.tr("action.back")
        onClicked: header.back()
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
