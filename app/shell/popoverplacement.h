// Where the popover goes: against the tray icon when the tray reports its place, else at the
// pointer, on the side of the panel, inside the screen's free area. All in logical pixels.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace PopoverPlacement {

struct Screen {
    QRect geometry;  // the whole screen
    QRect available; // without panels and docks
};

enum class Edge { top, bottom, left, right };

struct Request {
    QRect icon;     // the tray icon; invalid when the tray gives none
    QPoint pointer; // where the click was, used without an icon rectangle
    QSize popover;
    QList<Screen> screens;
    int primary = 0; // index into screens
};

// The panel's side of a screen: the side where the free area gives up the most room; on a
// screen without panels (no window manager reports their struts), the top or bottom when the
// anchor is within a panel's reach of it, else the side nearest to the anchor.
Edge panelEdge(const Screen &screen, QPoint anchor);
// The popover's top-left corner.
QPoint place(const Request &request);

inline constexpr int gap = 4;    // between the icon and the popover
inline constexpr int margin = 6; // kept free along the free area's edges but the panel's
inline constexpr int panelReach = 64; // the thickest panel expected along the top or bottom

} // namespace PopoverPlacement
