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
    readonly property color green: dark ? "#57E389" : "#1A7340"
    readonly property color red: dark ? "#FF7B72" : "#C01C28"
    readonly property color orange: dark ? "#FFA348" : "#E66100"

    // What text is drawn on besides the surface and the window: the rows and sections, tinted.
    readonly property color rowBackground: Qt.tint(surface, alpha(primary, 0.05))
    readonly property color cardRowBackground: Qt.tint(windowBackground, alpha(primary, 0.05))
    // The desktop's accent as it is picked may be too pale (or too dark) to read: links and focus
    // rings take it at text contrast on every background, filled buttons at text contrast under
    // their white label.
    readonly property color accentText: Appearance.readableOn(accent, [surface, windowBackground, rowBackground, cardRowBackground], 4.5)
    readonly property color accentFill: Appearance.readableOn(accent, ["white"], 4.5)
    readonly property color focusRing: accentText
    // Destructive buttons, white on red.
    readonly property color danger: "#B01212"
    readonly property color dangerPressed: "#8C0E0E"

    // Control faces and text fields, for the controls' palette.
    readonly property color buttonFace: dark ? "#3A3A40" : "#FFFFFF"
    readonly property color field: dark ? "#1E1E22" : "#FFFFFF"

    function alpha(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, opacity)
    }
}
