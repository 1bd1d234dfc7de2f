// One card of the settings window.
import QtQuick
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Rectangle {
    default property alias content: column.data
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: Ui.Palette.alpha(Ui.Palette.primary, 0.05)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
    }
}
