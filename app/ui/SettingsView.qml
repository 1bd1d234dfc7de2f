// The settings window's content: general switches, updates, usage statistics and about.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Surface {
    id: view
    required property UpdateChecker updates
    property string agreedOn: AppServices.consentDate()
    property string lastSent: AppServices.lastReportDate()

    readonly property string status: updates.statusName

    // The window's keys, as in any window of the desktop: its owner closes it or quits.
    signal closeRequested()
    signal quitRequested()
    Shortcut { sequences: ["Ctrl+W", "Escape"]; onActivated: view.closeRequested() }
    Shortcut { sequences: ["Ctrl+Q"]; onActivated: view.quitRequested() }

    // Re-read what may have changed elsewhere; called when the window is shown or activated.
    function refresh() {
        loginSwitch.refresh()
        agreedOn = AppServices.consentDate()
        lastSent = AppServices.lastReportDate()
    }

    objectName: "settings"
    implicitWidth: 480
    implicitHeight: 600

    component Note: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pointSize: Fonts.caption
        color: Ui.Palette.secondaryText
    }
    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            x: 20
            y: 20
            width: scroll.availableWidth - 40
            spacing: 16

            SettingsSection {
                LoginSwitch { id: loginSwitch; Layout.fillWidth: true; switchName: "settings.login" }
                ToggleSwitch {
                    objectName: "settings.watch"
                    text: Texts.tr("settings.watchFinder")
                    checked: AppServices.flag("watchFinderEjects")
                    onToggled: AppServices.setFlag("watchFinderEjects", checked)
                }
                Note { text: Texts.tr("settings.watchFinderNote") }
                ToggleSwitch {
                    objectName: "settings.asWindow"
                    text: Texts.tr("settings.showAsWindow")
                    checked: AppServices.flag("showAsWindow")
                    onToggled: AppServices.setFlag("showAsWindow", checked)
                }
                Note { text: Texts.tr("settings.showAsWindowNote") }
            }

            SettingsSection {
                ToggleSwitch {
                    objectName: "settings.autoUpdate"
                    text: Texts.tr("settings.autoUpdate")
                    checked: AppServices.flag("autoCheckUpdates")
                    onToggled: AppServices.setFlag("autoCheckUpdates", checked)
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    PushButton {
                        objectName: "settings.checkNow"
                        text: Texts.tr("settings.checkNow")
                        enabled: view.status !== "checking"
                        font.pointSize: Fonts.body
                        onClicked: view.updates.checkManually()
                    }
                    BusyIndicator {
                        visible: view.status === "checking"
                        running: visible
                        implicitWidth: 16
                        implicitHeight: 16
                        padding: 0
                    }
                    SymbolIcon {
                        visible: view.status === "upToDate"
                        symbol: "checkmark.circle.fill"
                        color: Ui.Palette.green
                    }
                    Label {
                        objectName: view.status === "checking" || view.status === "idle" ? "" : "update.status"
                        visible: view.status !== "idle"
                        Layout.fillWidth: true
                        text: view.status === "checking" ? Texts.tr("update.checking")
                            : view.status === "upToDate" ? Texts.tr("update.upToDate")
                            : view.status === "available" ? Texts.tr("update.available", [view.updates.detail])
                            : view.status === "failed" ? view.updates.detail : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pointSize: Fonts.caption
                        color: view.status === "failed" ? Ui.Palette.red
                             : view.status === "upToDate" ? Ui.Palette.green
                             : view.status === "checking" ? Ui.Palette.secondaryText : Ui.Palette.primary
                    }
                    PushButton {
                        objectName: "update.download"
                        visible: view.status === "available"
                        text: Texts.tr("update.download")
                        onClicked: AppServices.openDownload()
                    }
                }
            }

            SettingsSection {
                Label {
                    Layout.fillWidth: true
                    text: Texts.tr("settings.stats")
                    font.pointSize: Fonts.headline
                    font.weight: Font.DemiBold
                    color: Ui.Palette.primary
                }
                Label {
                    objectName: "settings.statsAgreed"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: view.agreedOn === "" ? Texts.tr("settings.statsNotAgreed")
                                               : Texts.tr("settings.statsAgreed", [view.agreedOn])
                    font.pointSize: Fonts.body
                    color: Ui.Palette.primary
                }
                Note {
                    objectName: "settings.statsLast"
                    text: view.lastSent === "" ? Texts.tr("settings.statsNotYet")
                                               : Texts.tr("settings.statsLast", [view.lastSent])
                }
                ConsentDetails { Layout.fillWidth: true }
                Note { text: Texts.tr("settings.withdrawNote") }
                RowLayout {
                    spacing: 12
                    PushButton {
                        objectName: "settings.withdraw"
                        text: Texts.tr("settings.withdraw")
                        enabled: view.agreedOn !== ""
                        onClicked: {
                            AppServices.withdrawConsent()
                            view.refresh()
                        }
                    }
                    // The same page as the link under "About"; named apart for screen readers.
                    LinkText {
                        text: Texts.tr("settings.privacy")
                        Accessible.name: Texts.tr("a11y.statsPrivacy")
                        onClicked: AppServices.openPrivacy()
                    }
                }
            }

            SettingsSection {
                RowLayout {
                    spacing: 10
                    AppIcon { name: "vornik"; size: 40 }
                    ColumnLayout {
                        spacing: 2
                        Label {
                            text: Texts.tr("Vornik")
                            font.pointSize: Fonts.headline
                            font.weight: Font.DemiBold
                            color: Ui.Palette.primary
                        }
                        Label {
                            objectName: "settings.version"
                            text: Texts.tr("settings.version", [AppServices.version, AppServices.build])
                            font.pointSize: Fonts.caption
                            color: Ui.Palette.secondaryText
                        }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: Texts.tr("settings.free")
                    font.pointSize: Fonts.body
                    color: Ui.Palette.primary
                }
                RowLayout {
                    spacing: 14
                    LinkText { text: Texts.tr("settings.website"); onClicked: AppServices.openWebsite() }
                    LinkText { text: Texts.tr("settings.privacy"); onClicked: AppServices.openPrivacy() }
                }
            }
            Item { implicitHeight: 4 }
        }
    }
}
