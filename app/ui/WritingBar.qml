// How far a drive's unwritten data has been written out: the usage bar's thin capsule in the
// accent colour, exposed to screen readers as a progress bar.
import QtQuick
import QtQuick.Controls
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ProgressBar {
    id: bar
    from: 0
    to: 1
    implicitHeight: 4
    padding: 0
    Accessible.role: Accessible.ProgressBar

    background: Rectangle {
        implicitHeight: 4
        radius: height / 2
        color: Ui.Palette.alpha(Ui.Palette.primary, 0.1)
    }
    contentItem: Item {
        implicitHeight: 4
        Rectangle {
            height: parent.height
            width: parent.width * bar.visualPosition
            x: bar.mirrored ? parent.width - width : 0
            radius: height / 2
            color: Ui.Palette.accent
        }
    }
}
