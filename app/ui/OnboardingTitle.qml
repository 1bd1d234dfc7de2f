// The title row of the consent and declined pages: a large accent symbol and the title.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

RowLayout {
    property string symbol
    property alias text: title.text
    property alias titleName: title.objectName

    spacing: 10
    SymbolIcon { symbol: parent.symbol; size: 28; color: Ui.Palette.accent }
    Label {
        id: title
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pointSize: Fonts.title3
        font.weight: Font.DemiBold
        color: Ui.Palette.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
