// The first page of a new user: agreement to the usage statistics, or declining.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ColumnLayout {
    id: page
    required property AppModel model
    spacing: 12

    DefaultAction { defaultButton: agree }

    OnboardingTitle { Layout.fillWidth: true; symbol: "chart.bar.doc.horizontal"; text: Texts.tr("consent.title"); titleName: "consent.title" }
    Label {
        Layout.fillWidth: true
        text: Texts.tr("consent.intro")
        wrapMode: Text.Wrap
        font.pointSize: Fonts.body
        color: Ui.Palette.primary
    }
    ConsentDetails { Layout.fillWidth: true }
    Label {
        Layout.fillWidth: true
        text: Texts.tr("consent.later")
        wrapMode: Text.Wrap
        font.pointSize: Fonts.caption
        color: Ui.Palette.secondaryText
    }
    LinkText {
        objectName: "consent.privacy"
        text: Texts.tr("consent.readPrivacy")
        onClicked: AppServices.openPrivacy()
    }
    LargeButton {
        id: agree
        objectName: "consent.agree"
        prominent: true
        text: Texts.tr("consent.agree")
        onClicked: page.model.agree()
    }
    LargeButton {
        objectName: "consent.decline"
        text: Texts.tr("consent.decline")
        onClicked: page.model.pageName = "declined"
    }
}
