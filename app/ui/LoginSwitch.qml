// The open-at-login switch: it always shows the real autostart state; a failure or the need for
// the user's approval appears in red under it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

ColumnLayout {
    id: login
    property alias switchName: toggle.objectName
    property string error: ""
    spacing: 4

    function refresh() { toggle.checked = AppServices.loginEnabled() }

    ToggleSwitch {
        id: toggle
        text: Texts.tr("settings.login")
        checked: AppServices.loginEnabled()
        onToggled: {
            login.error = AppServices.setLogin(checked)
            login.refresh()
        }
    }
    Label {
        objectName: "login.error"
        visible: login.error !== ""
        Layout.fillWidth: true
        text: login.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Fonts.caption
        color: Ui.Palette.red
    }
}
