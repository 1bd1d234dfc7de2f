// What the system holds on the drive, under its own heading: shown on the holders page beside
// the applications, and on the no-response page when it is all there is.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ColumnLayout {
    id: list
    property AppModel appModel
    property var holds: []
    property bool busy: false

    objectName: "systemHolds"
    visible: holds.length > 0
    spacing: 8

    Label {
        Layout.fillWidth: true
        Layout.topMargin: 2
        text: Texts.tr("holds.heading")
        font.pointSize: Fonts.caption
        font.weight: Font.Medium
        color: Ui.Palette.secondaryText
    }
    Repeater {
        model: KeyedListModel { items: list.holds }
        SystemHoldRow {
            required property var modelData
            Layout.fillWidth: true
            appModel: list.appModel
            hold: modelData
            busy: list.busy
        }
    }
}
