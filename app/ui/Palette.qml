// The popover's named colours for the light and the dark appearance, and the system colours the
// pages share, resolved each time they are drawn.
pragma Singleton
import QtQuick
import Vornik.Ui

QtObject {
    readonly property bool dark: Appearance.dark

    readonly property color surface: dark ? "#222226" : "#F4F4F6"
    readonly property color secondaryText: dark ? "#B0B0B6" : "#505055"
    readonly property color warning: dark ? "#FFB347" : "#9A4A00"

    readonly property color primary: dark ? "#F2F2F4" : "#1D1D20"
    readonly property color accent: Appearance.accent
    readonly property color windowBackground: dark ? "#2B2B30" : "#FFFFFF"
    readonly property color green: dark ? "#57E389" : "#1F8A4C"
    readonly property color red: dark ? "#FF7B72" : "#C01C28"
    readonly property color orange: dark ? "#FFA348" : "#E66100"

    // Control faces and text fields, for the controls' palette.
    readonly property color buttonFace: dark ? "#3A3A40" : "#FFFFFF"
    readonly property color field: dark ? "#1E1E22" : "#FFFFFF"

    function alpha(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, opacity)
    }
}
