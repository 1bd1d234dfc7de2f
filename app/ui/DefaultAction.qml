// Return and Enter on an onboarding page: the focused button or link is pressed, as on any
// desktop; with none focused (a switch, or nothing), the page's default button. A window-wide
// Return that always pressed the default gave consent from a focused "No, Thanks".
import QtQuick
import QtQuick.Templates as T

Shortcut {
    id: action
    required property T.AbstractButton defaultButton

    sequences: ["Return", "Enter"]
    onActivated: {
        const focused = action.defaultButton.Window.activeFocusItem
        const pressable = focused instanceof T.AbstractButton && !focused.checkable
                          && (focused.Accessible.role === Accessible.Button || focused.Accessible.role === Accessible.Link)
        if (pressable && focused.enabled && focused.visible)
            focused.clicked()
        else
            action.defaultButton.clicked()
    }
}
