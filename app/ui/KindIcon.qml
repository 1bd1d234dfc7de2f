// The symbol of a drive's kind on a tinted rounded square.
import QtQuick
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Rectangle {
    id: icon
    property string kind
    property real size: 30

    readonly property var symbols: ({
        usb: "externaldrive", other: "externaldrive", thunderbolt: "bolt.horizontal", card: "sdcard",
        diskImage: "shippingbox", network: "server.rack", timeMachine: "clock.arrow.circlepath"
    })

    implicitWidth: size
    implicitHeight: size
    radius: 0.28 * size
    color: Ui.Palette.alpha(Ui.Palette.accent, 0.14)
    Accessible.role: Accessible.Graphic
    Accessible.name: Texts.kindTitle(kind)

    SymbolIcon {
        anchors.centerIn: parent
        symbol: icon.symbols[icon.kind] || "externaldrive"
        size: Math.round(icon.size * 0.5)
        color: Ui.Palette.accent
    }
}
