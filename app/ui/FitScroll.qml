// A scroll area as tall as its content, at least 1 and at most maxHeight; the scroll bar shows
// only when the content is taller than that.
import QtQuick
import QtQuick.Controls
import Vornik.Ui

Flickable {
    id: scroll
    property real maxHeight: 500
    property real initialHeight: 120
    property real measured: initialHeight
    readonly property bool scrolls: measured > maxHeight
    default property alias content: holder.data

    implicitHeight: Math.max(1, Math.min(measured, maxHeight))
    contentWidth: width
    contentHeight: holder.height
    clip: scrolls
    interactive: scrolls
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        objectName: "fitScrollBar"
        policy: scroll.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        visible: scroll.scrolls
    }

    Item {
        id: holder
        width: scroll.width
        // From the top, so the content's own top margin counts.
        height: childrenRect.y + childrenRect.height
        onHeightChanged: scroll.measured = height
    }
}
