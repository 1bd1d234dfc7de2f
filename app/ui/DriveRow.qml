// One physical drive: kind icon, title, size line, usage bar and eject button, laid out on one
// line when the title fits and with the button under the title when it does not; a drive with
// several volumes can show one row per partition.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Rectangle {
    id: row
    property AppModel appModel
    property var drive

    readonly property string title: drive.title
    readonly property bool isMulti: drive.isMulti
    readonly property bool expanded: appModel.expanded.indexOf(drive.key) >= 0
    readonly property bool bulkRunning: appModel.bulk !== undefined && appModel.bulk !== null
    readonly property bool busy: {
        const ejecting = appModel.ejecting
        if (ejecting.indexOf(drive.key) >= 0)
            return true
        return drive.volumes.some(v => ejecting.indexOf(v.mountPath) >= 0)
    }
    readonly property bool hung: drive.volumes.some(v => !v.responsive)
    // Data not yet written: a figure while idle; while an eject writes it out, its progress.
    readonly property var writing: drive.writing === undefined || drive.writing === null ? null : drive.writing
    readonly property string writingText: writing ? writing.text : ""
    readonly property bool flushing: writing !== null && writing.flushing
    readonly property bool measured: flushing && writing.fraction !== undefined && writing.fraction !== null
    readonly property bool canCancel: flushing && writing.canCancel
    // The one-line layout needs room for the icon, the longer of title and size line, and the button.
    readonly property bool wide: 30 + 10 + Math.max(titleMetrics.advanceWidth + (isMulti ? 22 : 0), statusMetrics.advanceWidth)
                                 + 16 + ejectButton.implicitWidth <= width - 20

    objectName: "drive." + title
    implicitHeight: content.implicitHeight + 20
    radius: 10
    color: Ui.Palette.alpha(Ui.Palette.primary, 0.05)
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    TextMetrics { id: titleMetrics; text: row.title; font: titleLabel.font }
    TextMetrics { id: statusMetrics; text: row.writingText !== "" ? row.writingText : row.drive.sizeText; font: sizeLabel.font }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        GridLayout {
            Layout.fillWidth: true
            // Fixed columns, the button moving by its cell: changing the column count at run
            // time leaves Qt's layouts with a stale height.
            columns: 3
            columnSpacing: 10
            rowSpacing: 6

            KindIcon {
                Layout.row: 0
                Layout.column: 0
                Layout.alignment: row.wide ? Qt.AlignVCenter : Qt.AlignTop
                kind: row.drive.kind
                size: 30
            }

            ColumnLayout {
                Layout.row: 0
                Layout.column: 1
                Layout.columnSpan: row.wide ? 1 : 2
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 3

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        id: titleLabel
                        objectName: "drive.title." + row.title
                        Layout.fillWidth: true
                        text: row.title
                        textFormat: Text.PlainText
                        wrapMode: row.wide ? Text.NoWrap : Text.WrapAtWordBoundaryOrAnywhere
                        maximumLineCount: row.wide ? 1 : 100
                        font.pointSize: Fonts.body
                        font.weight: Font.Medium
                        color: Ui.Palette.primary
                    }
                    FooterButton {
                        objectName: "expand." + row.title
                        visible: row.isMulti
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 22
                        implicitHeight: 22
                        padding: 3
                        symbol: row.expanded ? "chevron.down" : "chevron.right"
                        iconOnly: true
                        icon.width: 12
                        icon.height: 12
                        text: Texts.tr(row.expanded ? "drive.hidePartitions" : "drive.showPartitions")
                        Accessible.name: Texts.tr(row.expanded ? "a11y.hidePartitions" : "a11y.showPartitions", [row.title])
                        onClicked: {
                            const keys = row.appModel.expanded.filter(k => k !== row.drive.key)
                            if (!row.expanded)
                                keys.push(row.drive.key)
                            row.appModel.expanded = keys
                        }
                    }
                }

                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    BusyIndicator {
                        visible: row.busy && !row.measured
                        running: row.busy && !row.measured
                        implicitWidth: 14
                        implicitHeight: 14
                        padding: 0
                    }
                    Label {
                        id: sizeLabel
                        objectName: "drive.status." + row.title
                        Layout.fillWidth: true
                        text: row.writingText !== "" ? row.writingText
                                                     : row.busy ? Texts.tr("drive.ejecting") : row.drive.sizeText
                        textFormat: Text.PlainText
                        // One line: a wrapping label's height follows its width, which Qt's
                        // layouts settle late and leave stale when the row changes shape.
                        elide: Text.ElideRight
                        font.pointSize: Fonts.caption
                        color: !row.busy && row.hung ? Ui.Palette.warning : Ui.Palette.secondaryText
                    }
                }

                UsageBar {
                    objectName: "usage." + row.title
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    visible: !(row.isMulti && row.expanded) && !row.measured
                    used: row.drive.used
                    total: row.drive.total
                }

                WritingBar {
                    objectName: "writing." + row.title
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    visible: row.measured
                    value: row.measured ? row.writing.fraction : 0
                    Accessible.name: row.writingText
                    Accessible.ignored: !visible
                }
            }

            PushButton {
                id: ejectButton
                objectName: "eject." + row.title
                Layout.row: row.wide ? 0 : 1
                Layout.column: row.wide ? 2 : 0
                Layout.columnSpan: row.wide ? 1 : 3
                Layout.alignment: row.wide ? Qt.AlignVCenter : Qt.AlignRight
                text: Texts.tr(row.isMulti ? "action.ejectDisk" : "action.eject")
                Accessible.name: Texts.tr(row.isMulti ? "a11y.ejectDisk" : "a11y.eject", [row.title])
                icon.name: Symbols.icon("eject.fill")
                icon.color: Ui.Palette.primary
                icon.width: 14
                icon.height: 14
                font.pointSize: Fonts.body
                visible: !row.canCancel
                enabled: !row.busy && !row.bulkRunning
                onClicked: row.hung ? row.appModel.askForceEjectDrive(row.drive.key)
                                    : row.appModel.ejectDrive(row.drive.key)
            }

            // While the data is being written out nothing is unmounted yet: stopping leaves the
            // drive as it was.
            PushButton {
                objectName: "cancelEject." + row.title
                Layout.row: row.wide ? 0 : 1
                Layout.column: row.wide ? 2 : 0
                Layout.columnSpan: row.wide ? 1 : 3
                Layout.alignment: row.wide ? Qt.AlignVCenter : Qt.AlignRight
                visible: row.canCancel
                text: Texts.tr("action.cancel")
                font.pointSize: Fonts.body
                Accessible.name: Texts.tr("a11y.cancelEject", [row.title])
                onClicked: row.appModel.cancelEject(row.drive.key)
            }
        }

        Repeater {
            model: KeyedListModel { keyField: "mountPath"; items: row.isMulti && row.expanded ? row.drive.volumes : [] }
            RowLayout {
                id: partition
                required property var modelData
                readonly property bool unmounting: row.appModel.ejecting.indexOf(modelData.mountPath) >= 0
                Layout.fillWidth: true
                spacing: 8

                SymbolIcon {
                    Layout.preferredWidth: 30
                    symbol: "square.split.1x2"
                    size: 16
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: partition.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pointSize: Fonts.body
                        color: Ui.Palette.primary
                    }
                    Label {
                        objectName: "partition.size." + partition.modelData.name
                        Layout.fillWidth: true
                        text: partition.modelData.sizeText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pointSize: Fonts.caption
                        color: Ui.Palette.secondaryText
                    }
                }
                BusyIndicator {
                    visible: partition.unmounting
                    running: partition.unmounting
                    implicitWidth: 16
                    implicitHeight: 16
                }
                PushButton {
                    objectName: "unmount." + partition.modelData.name
                    visible: !partition.unmounting
                    text: Texts.tr("action.unmount")
                    Accessible.name: Texts.tr("a11y.unmount", [partition.modelData.name])
                    font.pointSize: Fonts.caption
                    topPadding: 3
                    bottomPadding: 3
                    enabled: !row.busy && !row.bulkRunning
                    onClicked: row.appModel.unmountPartition(partition.modelData.mountPath)
                }
            }
        }
    }
}
