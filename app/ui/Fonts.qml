// Text styles relative to the desktop's font size, so a user's larger font scales every page.
pragma Singleton
import QtQuick

QtObject {
    readonly property real base: Math.max(10, Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize : 10)

    readonly property real body: base
    readonly property real callout: base * 0.95
    readonly property real caption: base * 0.85
    readonly property real subheadline: base * 0.92
    readonly property real headline: base * 1.08
    readonly property real title3: base * 1.4
}
