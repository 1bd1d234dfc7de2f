// Who holds the drive after a refused eject (or, on the file page, a chosen file or folder):
// one row per application, and a retry that ejects once they let go.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ColumnLayout {
    id: page
    required property AppModel model
    property bool isFile: false
    property var info: isFile ? model.file : model.hold

    readonly property var groups: info ? info.groups : []
    readonly property bool scanning: info ? info.scanning : false
    readonly property int unreadable: info && info.unreadable ? info.unreadable : 0

    visible: info !== undefined && info !== null
    spacing: 10

    PageHeader {
        Layout.fillWidth: true
        title: page.info ? Texts.tr(page.isFile ? "file.title" : "holders.title", [page.info.title]) : ""
        subtitle: page.scanning ? undefined
                : !page.isFile ? Texts.trn("holders.count", page.groups.length)
                : page.groups.length > 0 ? Texts.trn("file.count", page.groups.length) : undefined
        onBack: page.model.leaveTo("drives")
    }

    RowLayout {
        objectName: "scanning"
        visible: page.scanning
        spacing: 8
        BusyIndicator { running: parent.visible; implicitWidth: 18; implicitHeight: 18; padding: 0 }
        Label {
            text: Texts.tr("holders.scanning")
            color: Ui.Palette.secondaryText
            font.pointSize: Fonts.body
        }
    }

    ColumnLayout {
        visible: !page.scanning && page.isFile && page.groups.length === 0
        Layout.fillWidth: true
        spacing: 10
        RowLayout {
            objectName: "file.none"
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: Texts.tr("file.none")
            Accessible.ignored: !visible
            SymbolIcon { symbol: "checkmark.circle.fill"; color: Ui.Palette.green; size: 18 }
            Label {
                text: Texts.tr("file.none")
                wrapMode: Text.Wrap
                font.pointSize: Fonts.body
                color: Ui.Palette.primary
            }
        }
        PushButton {
            objectName: "file.again"
            Layout.alignment: Qt.AlignHCenter
            text: Texts.tr("file.again")
            onClicked: page.model.checkAgain()
        }
    }

    Repeater {
        model: KeyedListModel { items: page.scanning ? [] : page.groups }
        HolderRow {
            required property var modelData
            Layout.fillWidth: true
            appModel: page.model
            group: modelData
            isFile: page.isFile
        }
    }

    SystemHoldList {
        Layout.fillWidth: true
        visible: !page.isFile && !page.scanning && holds.length > 0
        appModel: page.model
        holds: page.info && page.info.systemHolds ? page.info.systemHolds : []
        busy: !!page.info && !!page.info.retrying
    }

    Label {
        objectName: "uninspectable"
        visible: !page.scanning && page.unreadable > 0
        Layout.fillWidth: true
        text: Texts.trn("holders.uninspectable", page.unreadable)
        wrapMode: Text.Wrap
        font.pointSize: Fonts.caption
        color: Ui.Palette.secondaryText
    }

    ColumnLayout {
        objectName: "retrying"
        visible: !page.isFile && !page.scanning && !!page.info && !!page.info.retrying
        Layout.fillWidth: true
        spacing: 4
        ProgressBar { indeterminate: parent.visible; Layout.fillWidth: true }
        Label {
            text: Texts.tr("holders.retrying")
            font.pointSize: Fonts.caption
            color: Ui.Palette.secondaryText
        }
    }

    PushButton {
        objectName: "retry"
        visible: !page.isFile && !page.scanning && !(page.info && page.info.retrying)
        Layout.fillWidth: true
        text: Texts.tr("action.retryEject")
        icon.name: Symbols.icon("arrow.clockwise")
        icon.color: Ui.Palette.primary
        font.pointSize: Fonts.body
        topPadding: 8
        bottomPadding: 8
        onClicked: page.model.retryHolders()
    }
}
