// The open-at-login switch: it always shows the real autostart state; a failure or the need for
// the user's approval appears in red under it. While the desktop decides (inside Flatpak the
// portal may show a dialog) the switch waits, disabled, and the answer arrives as a signal: the
// page may be closed meanwhile, and the next one shows the state as it then is.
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

    Connections {
        target: AppServices
        function onLoginFinished(message) {
            login.error = message
            login.refresh()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        ToggleSwitch {
            id: toggle
            text: Texts.tr("settings.login")
            checked: AppServices.loginEnabled()
            enabled: !AppServices.loginPending
            onToggled: {
                login.error = ""
                AppServices.setLogin(checked)
            }
        }
        BusyIndicator {
            objectName: "login.pending"
            visible: AppServices.loginPending
            running: visible
            implicitWidth: 18
            implicitHeight: 18
            padding: 0
            Accessible.ignored: !visible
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
