// One application holding the drive or file: icon, name, file count, a sample path, its system
// role if it has one, and what can be done about it (quit, quitting, force quit, forcing).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Rectangle {
    id: row
    property AppModel appModel
    property var group
    property bool isFile: false

    readonly property string quit: group.quitState || ""
    readonly property bool hasRole: group.role !== undefined && group.role !== null && group.role !== ""

    objectName: "holder." + group.displayName
    implicitHeight: content.implicitHeight + 20
    radius: 10
    color: Ui.Palette.alpha(Ui.Palette.primary, 0.05)
    Accessible.role: Accessible.Grouping
    Accessible.name: group.displayName

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        AppIcon {
            objectName: "holder.icon." + row.group.displayName
            Layout.alignment: Qt.AlignTop
            name: row.appModel.iconFor(row.group.key, row.isFile)
            size: 32
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3

            Label {
                objectName: "holder.name." + row.group.displayName
                Layout.fillWidth: true
                text: row.group.displayName
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.pointSize: Fonts.body
                font.weight: Font.Medium
                color: Ui.Palette.primary
            }
            Label {
                Layout.fillWidth: true
                text: Texts.trn("holder.files", row.group.fileCount)
                font.pointSize: Fonts.caption
                color: Ui.Palette.secondaryText
            }
            PathText {
                objectName: "holder.path." + row.group.displayName
                Layout.fillWidth: true
                visible: row.group.samplePath !== ""
                path: row.group.samplePath
            }
            Label {
                objectName: "role." + (row.hasRole ? row.group.role : "")
                visible: row.hasRole
                Layout.fillWidth: true
                Layout.topMargin: 2
                text: row.hasRole ? Texts.tr("role." + row.group.role) : ""
                wrapMode: Text.Wrap
                font.pointSize: Fonts.caption
                color: Ui.Palette.secondaryText
            }
        }

        Item { Layout.minimumWidth: 4; Layout.preferredWidth: 4 }

        PushButton {
            objectName: "quit." + row.group.displayName
            visible: !row.hasRole && row.quit === ""
            Layout.alignment: Qt.AlignTop
            text: Texts.tr("action.quitApp")
            Accessible.name: Texts.tr("a11y.quit", [row.group.displayName])
            font.pointSize: Fonts.body
            onClicked: row.appModel.quitGroup(row.group.key, row.isFile)
        }
        RowLayout {
            objectName: "quitting." + row.group.displayName
            visible: !row.hasRole && row.quit === "asked"
            Layout.alignment: Qt.AlignTop
            spacing: 6
            BusyIndicator { running: parent.visible; implicitWidth: 16; implicitHeight: 16; padding: 0 }
            Label {
                text: Texts.tr("holder.quitting")
                font.pointSize: Fonts.caption
                color: Ui.Palette.secondaryText
            }
        }
        DangerButtonStyle {
            objectName: "force." + row.group.displayName
            visible: !row.hasRole && row.quit === "canForce"
            Layout.alignment: Qt.AlignTop
            text: Texts.tr("action.forceQuit")
            Accessible.name: Texts.tr("a11y.forceQuit", [row.group.displayName])
            onClicked: row.appModel.askForceQuitGroup(row.group.key, row.isFile)
        }
        BusyIndicator {
            objectName: "forcing." + row.group.displayName
            visible: !row.hasRole && row.quit === "forcing"
            running: visible
            Layout.alignment: Qt.AlignTop
            implicitWidth: 18
            implicitHeight: 18
            padding: 0
        }
    }
}
