// The dashed frame and hint shown while a file is dragged over the popover.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Item {
    Shape {
        id: dash
        anchors.fill: parent
        ShapePath {
            strokeColor: Ui.Palette.accent
            strokeWidth: 2
            strokeStyle: ShapePath.DashLine
            dashPattern: [3, 2]
            miterLimit: 10
            fillColor: Ui.Palette.alpha(Ui.Palette.accent, 0.08)
            startX: 11; startY: 1
            PathLine { x: dash.width - 11; y: 1 }
            PathArc { x: dash.width - 1; y: 11; radiusX: 10; radiusY: 10 }
            PathLine { x: dash.width - 1; y: dash.height - 11 }
            PathArc { x: dash.width - 11; y: dash.height - 1; radiusX: 10; radiusY: 10 }
            PathLine { x: 11; y: dash.height - 1 }
            PathArc { x: 1; y: dash.height - 11; radiusX: 10; radiusY: 10 }
            PathLine { x: 1; y: 11 }
            PathArc { x: 11; y: 1; radiusX: 10; radiusY: 10 }
        }
    }
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 8
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: "doc.viewfinder"
            size: 28
            color: Ui.Palette.accent
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Texts.tr("drop.hint")
            font.pointSize: Fonts.headline
            font.weight: Font.DemiBold
            color: Ui.Palette.primary
        }
    }
}
