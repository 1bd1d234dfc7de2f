// An on/off switch drawn the same way in light and dark: a pill in the accent colour when on, a
// faint one when off, with a light knob; long labels wrap beside it instead of being cut. Screen
// readers and voice control toggle it (Qt 6.4's switch ignores their Toggle and Press actions);
// the change is reported through toggled(), as a click's is.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornik.Ui
import Vornik.Ui as Ui // QtQuick has a Palette type of its own

Switch {
    id: toggle
    Layout.fillWidth: true
    font.pointSize: Fonts.body
    spacing: 10
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.ignored: !visible
    Accessible.onToggleAction: toggle.flip()
    Accessible.onPressAction: toggle.flip()

    function flip() {
        if (!enabled)
            return
        toggle.toggle()
        toggle.toggled()
    }

    indicator: Rectangle {
        implicitWidth: 40
        implicitHeight: 22
        x: toggle.leftPadding
        y: toggle.topPadding + (toggle.availableHeight - height) / 2
        radius: height / 2
        color: toggle.checked ? Ui.Palette.accentFill : Ui.Palette.alpha(Ui.Palette.primary, Ui.Palette.dark ? 0.25 : 0.18)
        opacity: toggle.enabled ? 1 : 0.5
        Behavior on color { ColorAnimation { duration: 120 } }

        FocusRing { control: toggle; cornerRadius: parent.radius }

        Rectangle {
            width: 18
            height: 18
            radius: 9
            y: 2
            x: toggle.checked ? parent.width - width - 2 : 2
            color: "#FFFFFF"
            border.color: Ui.Palette.alpha("black", 0.12)
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }
    }
    contentItem: Label {
        leftPadding: toggle.indicator.width + toggle.spacing
        text: toggle.text
        font: toggle.font
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        color: Ui.Palette.primary
    }
}
