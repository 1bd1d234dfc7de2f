// A destructive action: white on red, darker while pressed, half opaque when disabled.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

PushButton {
    id: button
    property bool fullWidth: false

    Layout.fillWidth: fullWidth
    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    opacity: enabled ? 1 : 0.5
    ringRadius: 7

    contentItem: Label {
        text: button.text
        textFormat: Text.PlainText
        color: "white"
        font.pointSize: Fonts.body
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        objectName: "dangerBackground"
        implicitHeight: 28
        radius: 7
        color: button.down ? Ui.Palette.dangerPressed : Ui.Palette.danger
    }
}
