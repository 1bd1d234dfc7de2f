// The frame around every page: banner, the page itself in a scroll area that grows with it, the
// footer with the global actions, the confirmation card and the target for dropped files.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Surface {
    id: root
    required property AppModel model
    signal openSettings()
    signal chooseFile()
    signal quitApp()

    property bool dropTargeted: false
    readonly property real footerHeight: 44
    readonly property string page: model.pageName
    readonly property bool showFooter: page !== "welcome" && !model.locked
    readonly property bool showBanner: model.banner !== undefined && model.banner !== null
                                       && page !== "welcome" && !model.locked
    readonly property bool bulkRunning: model.bulk !== undefined && model.bulk !== null

    objectName: "popover"
    width: 360
    implicitWidth: 360
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        FitScroll {
            id: scroll
            objectName: "scroll"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            maxHeight: 560 - (root.showFooter ? root.footerHeight + 1 : 0)
            initialHeight: 120

            ColumnLayout {
                x: 14
                y: 14
                width: scroll.width - 28
                spacing: 12

                BannerView {
                    id: bannerView
                    Layout.fillWidth: true
                    visible: opacity > 0
                    opacity: root.showBanner ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
                    Connections {
                        target: root.model
                        function onBannerChanged() {
                            if (root.model.banner)
                                bannerView.banner = root.model.banner
                        }
                    }
                    Component.onCompleted: if (root.model.banner) banner = root.model.banner
                }

                Loader {
                    id: body
                    objectName: "page." + root.page
                    Layout.fillWidth: true
                    sourceComponent: pages[root.page] || null
                    readonly property var pages: ({
                        drives: drivesPage, holders: holdersPage, file: filePage, unknown: unknownPage,
                        consent: consentPage, declined: declinedPage, welcome: welcomePage
                    })
                    onLoaded: fadeIn.restart()
                    NumberAnimation {
                        id: fadeIn
                        target: body.item
                        property: "opacity"
                        from: 0
                        to: 1
                        duration: 180
                        easing.type: Easing.OutQuad
                    }
                }
                // The bottom margin of the scrolled content.
                Item { implicitHeight: 2 }
            }
        }

        Rectangle {
            visible: root.showFooter
            Layout.fillWidth: true
            implicitHeight: 1
            color: Ui.Palette.alpha(Ui.Palette.primary, 0.1)
        }

        RowLayout {
            id: footer
            objectName: "footer"
            visible: root.showFooter
            Layout.fillWidth: true
            Layout.preferredHeight: root.footerHeight
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 6

            FooterButton {
                objectName: "ejectAll"
                visible: !root.bulkRunning
                text: Texts.tr("action.ejectAll")
                symbol: "eject"
                enabled: root.model.drives.length > 0 && root.model.ejecting.length === 0
                onClicked: root.model.ejectAll()
            }
            FooterButton {
                objectName: "checkFile"
                visible: !root.bulkRunning
                text: Texts.tr("action.checkFile")
                symbol: "doc.viewfinder"
                onClicked: root.chooseFile()
            }
            ProgressBar {
                objectName: "bulkProgress"
                visible: root.bulkRunning
                Layout.preferredWidth: 70
                from: 0
                to: root.bulkRunning ? Math.max(root.model.bulk.total, 1) : 1
                value: root.bulkRunning ? root.model.bulk.done : 0
                Accessible.role: Accessible.ProgressBar
                Accessible.name: bulkText.text
                Accessible.ignored: !visible
            }
            Label {
                id: bulkText
                objectName: "bulkText"
                visible: root.bulkRunning
                // The drive being written out says how much is left; the sum over the run.
                text: !root.bulkRunning ? ""
                      : Texts.tr("drives.ejectingAll", [Texts.number(root.model.bulk.done + 1), Texts.number(root.model.bulk.total)])
                        + (root.model.bulk.writingText ? " — " + root.model.bulk.writingText : "")
                elide: Text.ElideRight
                Layout.fillWidth: true
                font.pointSize: Fonts.caption
                color: Ui.Palette.secondaryText
            }
            Item { Layout.fillWidth: !root.bulkRunning }
            FooterButton {
                objectName: "settings"
                symbol: "gearshape"
                text: Texts.tr("menu.settings")
                iconOnly: true
                onClicked: root.openSettings()
            }
            FooterButton {
                objectName: "quitApp"
                symbol: "power"
                text: Texts.tr("menu.quit")
                iconOnly: true
                onClicked: root.quitApp()
            }
        }
    }

    ConfirmOverlay {
        objectName: "confirm"
        anchors.fill: parent
        visible: root.model.confirm !== undefined && root.model.confirm !== null
        confirm: root.model.confirm
        onCancel: root.model.cancelConfirm()
        onAccept: root.model.confirmAccepted()
    }

    Item {
        objectName: "dropHighlight"
        anchors.fill: parent
        anchors.margins: 6
        visible: root.dropTargeted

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

    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        onEntered: drag => { root.dropTargeted = drag.hasUrls }
        onExited: root.dropTargeted = false
        onDropped: drop => {
            root.dropTargeted = false
            if (!drop.hasUrls || drop.urls.length === 0)
                return
            drop.accept()
            root.model.check(drop.urls[0])
        }
    }

    Component {
        id: drivesPage
        DrivesPage { model: root.model }
    }
    Component {
        id: holdersPage
        HoldersPage {
            model: root.model
            info: root.model.hold
            visible: info !== undefined && info !== null
        }
    }
    Component {
        id: filePage
        HoldersPage {
            model: root.model
            info: root.model.file
            isFile: true
            visible: info !== undefined && info !== null
        }
    }
    Component {
        id: unknownPage
        UnknownPage {
            model: root.model
            info: root.model.unknown
            visible: info !== undefined && info !== null
        }
    }
    Component {
        id: consentPage
        ConsentPage { model: root.model }
    }
    Component {
        id: declinedPage
        DeclinedPage {
            model: root.model
            onQuitApp: root.quitApp()
        }
    }
    Component {
        id: welcomePage
        WelcomePage { model: root.model }
    }
}
