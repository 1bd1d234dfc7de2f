// One status banner: success, error or information, on a card tinted in its colour.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Rectangle {
    id: card
    property var banner: ({ kind: "info", text: "" })

    readonly property string kind: banner ? banner.kind : "info"
    readonly property color tint: kind === "success" ? Ui.Palette.green : kind === "error" ? Ui.Palette.red : Ui.Palette.accent

    objectName: "banner"
    implicitHeight: row.implicitHeight + 20
    radius: 9
    color: Ui.Palette.alpha(tint, 0.15)
    border.width: 1
    border.color: Ui.Palette.alpha(tint, 0.35)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: banner ? banner.text : ""
    Accessible.ignored: !visible

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            symbol: card.kind === "success" ? "checkmark.circle.fill"
                  : card.kind === "error" ? "exclamationmark.triangle.fill" : "info.circle.fill"
            color: card.tint
        }
        Label {
            Layout.fillWidth: true
            text: card.banner ? card.banner.text : ""
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            font.pointSize: Fonts.callout
            color: Ui.Palette.primary
        }
    }
}
