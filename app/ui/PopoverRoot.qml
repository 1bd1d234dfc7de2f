// The frame around every page: banner, the page itself in a scroll area that grows with it, the
// footer with the global actions, the confirmation card and the target for dropped files.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
                    // Pages by file, not by type: every type this frame names is compiled with it,
                    // so naming them all made the first frame pay for pages it does not show.
                    readonly property var pages: ({
                        drives: "DrivesPage.qml", holders: "HoldersPage.qml", file: "HoldersPage.qml",
                        unknown: "UnknownPage.qml", consent: "ConsentPage.qml", declined: "DeclinedPage.qml",
                        welcome: "WelcomePage.qml"
                    })
                    readonly property string shown: root.page
                    onShownChanged: show()
                    Component.onCompleted: show()
                    function show() {
                        const file = pages[shown]
                        const properties = { model: root.model }
                        if (shown === "file")
                            properties.isFile = true
                        // Loaded at once (not asynchronously): the page is in the frame that shows it.
                        setSource(file ? Qt.resolvedUrl(file) : "", properties)
                    }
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
                    Connections {
                        target: body.item
                        ignoreUnknownSignals: true
                        function onQuitApp() { root.quitApp() }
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

    // Shown only while a file is dragged over: loaded by file then, so the shapes module it draws
    // with is not part of the first frame.
    Loader {
        objectName: "dropHighlight"
        anchors.fill: parent
        anchors.margins: 6
        active: root.dropTargeted
        source: "DropHighlight.qml"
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
}
