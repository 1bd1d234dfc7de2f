// Shown once after agreeing: what the application does, the login switch, and the start.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ColumnLayout {
    id: page
    required property AppModel model
    spacing: 14

    function start() {
        AppServices.finishWelcome()
        page.model.pageName = "drives"
        AppServices.askNotificationPermission()
    }

    DefaultAction { defaultButton: startButton }

    component Point: RowLayout {
        property string symbol
        property string key
        Layout.fillWidth: true
        spacing: 10
        SymbolIcon {
            Layout.preferredWidth: 22
            Layout.alignment: Qt.AlignTop
            symbol: parent.symbol
            size: 18
            color: Ui.Palette.accent
        }
        Label {
            Layout.fillWidth: true
            text: Texts.tr(parent.key)
            wrapMode: Text.Wrap
            font.pointSize: Fonts.body
            color: Ui.Palette.primary
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        SymbolIcon { symbol: "externaldrive.badge.questionmark"; size: 30; color: Ui.Palette.accent }
        Label {
            Layout.fillWidth: true
            text: Texts.tr("welcome.title")
            wrapMode: Text.Wrap
            font.pointSize: Fonts.title3
            font.weight: Font.DemiBold
            color: Ui.Palette.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    Point { symbol: "eject"; key: "welcome.point1" }
    Point { symbol: "person.crop.circle.badge.questionmark"; key: "welcome.point2" }
    Point { symbol: "lock.shield"; key: "welcome.point3" }
    LoginSwitch { Layout.fillWidth: true; switchName: "welcome.login" }
    LargeButton {
        id: startButton
        objectName: "start"
        prominent: true
        text: Texts.tr("welcome.start")
        onClicked: page.start()
    }
}
