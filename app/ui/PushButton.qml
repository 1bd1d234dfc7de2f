// The pages' button. Qt 6.4's buttons answer the accessible Press action (screen readers, voice
// control) by doing nothing; this one clicks, as the mouse does. Hidden, it is left out of the
// accessibility tree; focused from the keyboard, it shows a ring.
import QtQuick
import QtQuick.Controls

Button {
    id: button
    property real ringRadius: 4

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.ignored: !visible
    Accessible.onPressAction: if (button.enabled) button.clicked()

    FocusRing { control: button; cornerRadius: button.ringRadius }
}
