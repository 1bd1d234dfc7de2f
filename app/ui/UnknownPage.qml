// A volume that refused without a holder, or did not answer: why, who reported it, a retry
// (now or in ten seconds) and the forced eject.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ColumnLayout {
    id: page
    required property AppModel model
    property var info: model.unknown

    readonly property bool busy: info ? info.reason === "busy" : true
    readonly property bool counting: !!info && info.countdown !== undefined && info.countdown !== null
    readonly property bool working: info ? info.working : false
    readonly property var systemHolds: info && info.systemHolds ? info.systemHolds : []

    visible: info !== undefined && info !== null
    spacing: 10

    PageHeader {
        Layout.fillWidth: true
        title: page.info ? Texts.tr("holders.title", [page.info.title]) : ""
        onBack: page.model.leaveTo("drives")
    }

    RowLayout {
        objectName: "unknown.text"
        Layout.fillWidth: true
        spacing: 10
        Accessible.role: Accessible.StaticText
        Accessible.name: reason.text
        SymbolIcon {
            objectName: "unknown.symbol"
            Layout.alignment: Qt.AlignTop
            symbol: page.busy ? "questionmark.circle" : "wifi.exclamationmark"
            size: 24
            color: Ui.Palette.orange
        }
        Label {
            id: reason
            Layout.fillWidth: true
            text: Texts.tr(!page.busy ? "unknown.noResponse" : page.systemHolds.length > 0 ? "unknown.systemText" : "unknown.text")
            wrapMode: Text.Wrap
            font.pointSize: Fonts.body
            color: Ui.Palette.primary
        }
    }

    Label {
        objectName: "unknown.process"
        visible: !!page.info && page.info.processText !== undefined && page.info.processText !== null
        Layout.fillWidth: true
        text: visible ? page.info.processText : ""
        textFormat: Text.PlainText
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        font.family: "monospace"
        font.pointSize: Fonts.callout
        color: Ui.Palette.secondaryText
    }

    SystemHoldList {
        Layout.fillWidth: true
        appModel: page.model
        holds: page.systemHolds
        busy: page.working
    }

    ColumnLayout {
        objectName: "retrying"
        visible: page.working
        Layout.fillWidth: true
        spacing: 4
        ProgressBar { indeterminate: parent.visible; Layout.fillWidth: true }
        Label {
            text: Texts.tr("drive.ejecting")
            font.pointSize: Fonts.caption
            color: Ui.Palette.secondaryText
        }
    }

    PushButton {
        objectName: page.counting ? "countdown" : "retry10"
        visible: !page.working
        Layout.fillWidth: true
        text: page.counting ? Texts.tr("unknown.retryingIn", [Texts.number(page.info.countdown)])
                            : Texts.tr("action.retry10")
        icon.name: page.counting ? "" : Symbols.icon("timer")
        icon.color: Ui.Palette.primary
        font.pointSize: Fonts.body
        topPadding: 8
        bottomPadding: 8
        onClicked: page.counting ? page.model.retryNow() : page.model.retryIn10()
    }
    DangerButtonStyle {
        objectName: "forceEject"
        visible: !page.working
        fullWidth: true
        topPadding: 8
        bottomPadding: 8
        text: Texts.tr("action.forceEjectEllipsis")
        onClicked: page.model.askForceEject()
    }
}
