// A scroll area as tall as its content, at least 1 and at most maxHeight; the scroll bar shows
// only when the content is taller than that. The keyboard focus moving to an item out of sight
// (Tab) scrolls it into view.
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

    // A little of what is around the item shows too, so it is not glued to the edge.
    readonly property real revealMargin: 8

    function reveal(item) {
        let inside = false
        for (let p = item; p && !inside; p = p.parent)
            inside = p === holder
        if (!inside || !scrolls)
            return
        const r = item.mapToItem(holder, 0, 0, item.width, item.height)
        const bottom = Math.max(0, contentHeight - height)
        if (r.y - revealMargin < contentY)
            contentY = Math.max(0, r.y - revealMargin)
        else if (r.y + r.height + revealMargin > contentY + height)
            contentY = Math.min(bottom, Math.min(r.y - revealMargin, r.y + r.height + revealMargin - height))
    }

    Connections {
        target: scroll.Window.window
        function onActiveFocusItemChanged() {
            const focused = scroll.Window.activeFocusItem
            if (focused)
                scroll.reveal(focused)
        }
    }

    Item {
        id: holder
        width: scroll.width
        // From the top, so the content's own top margin counts.
        height: childrenRect.y + childrenRect.height
        onHeightChanged: scroll.measured = height
    }
}
