// What the usage statistics contain and what they never contain.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ColumnLayout {
    objectName: "consent.details"
    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: Texts.tr("consent.sendsTitle")

    component SectionTitle: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pointSize: Fonts.subheadline
        font.weight: Font.DemiBold
        color: Ui.Palette.primary
    }
    component Item_: RowLayout {
        property string symbol
        property string key
        Layout.fillWidth: true
        spacing: 8
        SymbolIcon {
            Layout.preferredWidth: 20
            Layout.alignment: Qt.AlignTop
            symbol: parent.symbol
            color: Ui.Palette.accent
        }
        Label {
            Layout.fillWidth: true
            text: Texts.tr(parent.key)
            wrapMode: Text.Wrap
            font.pointSize: Fonts.callout
            color: Ui.Palette.primary
        }
    }

    SectionTitle { text: Texts.tr("consent.sendsTitle") }
    Item_ { symbol: "checkmark.seal"; key: "consent.item.install" }
    Item_ { symbol: "number"; key: "consent.item.id" }
    Item_ { symbol: "chart.bar"; key: "consent.item.features" }
    Item_ { symbol: "exclamationmark.shield"; key: "consent.item.modified" }
    SectionTitle { Layout.topMargin: 2; text: Texts.tr("consent.neverTitle") }
    Item_ { symbol: "hand.raised"; key: "consent.never" }
    SectionTitle { Layout.topMargin: 2; text: Texts.tr("consent.whyTitle") }
    Label {
        Layout.fillWidth: true
        text: Texts.tr("consent.why")
        wrapMode: Text.Wrap
        font.pointSize: Fonts.callout
        color: Ui.Palette.primary
    }
}
