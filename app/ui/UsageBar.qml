// How full a volume is: a thin capsule, orange once more than nine tenths are used.
import QtQuick
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Item {
    id: bar
    property var used
    property var total

    readonly property real fraction: used !== undefined && used !== null && total !== undefined
                                     && total !== null && total > 0 ? used / total : 0
    readonly property bool nearlyFull: fraction > 0.9
    readonly property color fillColour: nearlyFull ? Ui.Palette.orange : Ui.Palette.alpha(Ui.Palette.accent, 0.75)

    implicitHeight: 4
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Ui.Palette.alpha(Ui.Palette.primary, 0.1)
    }
    Rectangle {
        objectName: "usageFill"
        height: parent.height
        width: parent.width * Math.min(1, Math.max(0, bar.fraction))
        x: bar.LayoutMirroring.enabled ? parent.width - width : 0
        radius: height / 2
        color: bar.fillColour
    }
}
