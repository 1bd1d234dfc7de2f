// The main page: one row per drive, a spinner before the first listing, or the empty state.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ColumnLayout {
    id: page
    required property AppModel model

    spacing: 8

    RowLayout {
        objectName: "drives.loading"
        visible: !page.model.loaded
        Layout.fillWidth: true
        Layout.minimumHeight: 80
        spacing: 8
        Item { Layout.fillWidth: true }
        BusyIndicator { running: parent.visible; implicitWidth: 20; implicitHeight: 20 }
        Label {
            text: Texts.tr("drives.loading")
            color: Ui.Palette.secondaryText
            font.pointSize: Fonts.body
        }
        Item { Layout.fillWidth: true }
    }

    Repeater {
        model: KeyedListModel { items: page.model.loaded ? page.model.drives : [] }
        DriveRow {
            required property var modelData
            Layout.fillWidth: true
            appModel: page.model
            drive: modelData
        }
    }

    ColumnLayout {
        objectName: "drives.empty"
        visible: page.model.loaded && page.model.drives.length === 0
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.bottomMargin: 18
        spacing: 10
        Accessible.role: Accessible.StaticText
        Accessible.name: Texts.tr("drives.empty") + ". " + Texts.tr("drives.emptyHint")
        Accessible.ignored: !visible

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: "externaldrive.badge.minus"
            size: 36
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.tr("drives.empty")
            font.pointSize: Fonts.body
            color: Ui.Palette.primary
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.tr("drives.emptyHint")
            font.pointSize: Fonts.caption
            color: Ui.Palette.secondaryText
        }
    }
}
