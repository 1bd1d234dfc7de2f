// One thing the system itself holds on the drive: what it is, the detail that names it, and the
// action that releases it where that is safe (none for swap or a RAID/LVM volume: the row says
// who can).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Rectangle {
    id: row
    property AppModel appModel
    property var hold
    property bool busy: false

    readonly property var symbols: ({
        nestedMount: "externaldrive.badge.minus", diskImage: "opticaldisc", swapFile: "memorychip", swapPartition: "memorychip",
        encryptedMapping: "lock", stackedDevice: "square.stack", otherNamespace: "gearshape.2"
    })

    objectName: "systemHold." + hold.kind
    implicitHeight: content.implicitHeight + 20
    radius: 10
    color: Ui.Palette.alpha(Ui.Palette.primary, 0.05)
    Accessible.role: Accessible.Grouping
    Accessible.name: hold.title

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 32
            symbol: row.symbols[row.hold.kind] || "externaldrive"
            size: 24
            color: Ui.Palette.secondaryText
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3
            Label {
                Layout.fillWidth: true
                text: row.hold.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Fonts.body
                font.weight: Font.Medium
                color: Ui.Palette.primary
            }
            Label {
                objectName: "systemHold.text." + row.hold.kind
                Layout.fillWidth: true
                text: row.hold.text
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font.pointSize: Fonts.caption
                color: Ui.Palette.secondaryText
            }
        }

        PushButton {
            objectName: "systemHold.action." + row.hold.kind
            visible: row.hold.action !== ""
            enabled: !row.busy
            Layout.alignment: Qt.AlignVCenter
            text: row.hold.action
            Accessible.name: Texts.tr("a11y.holdAction", [row.hold.action, row.hold.title, row.hold.text])
            onClicked: row.appModel.releaseSystemHold(row.hold.key)
        }
    }
}
