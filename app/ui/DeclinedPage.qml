// After declining: the application cannot run without agreement; quit, or go back.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ColumnLayout {
    id: page
    required property AppModel model
    signal quitApp()
    spacing: 12

    DefaultAction { defaultButton: quitButton }

    OnboardingTitle { Layout.fillWidth: true; symbol: "hand.raised"; text: Texts.tr("declined.title"); titleName: "declined.title" }
    Label {
        Layout.fillWidth: true
        text: Texts.tr("declined.body")
        wrapMode: Text.Wrap
        font.pointSize: Fonts.body
        color: Ui.Palette.primary
    }
    LinkText {
        objectName: "declined.privacy"
        text: Texts.tr("consent.readPrivacy")
        onClicked: AppServices.openPrivacy()
    }
    LargeButton {
        id: quitButton
        objectName: "declined.quit"
        prominent: true
        text: Texts.tr("declined.quit")
        onClicked: page.quitApp()
    }
    LargeButton {
        objectName: "declined.back"
        text: Texts.tr("declined.back")
        onClicked: page.model.pageName = "consent"
    }
}
