#include "popoverplacement.h"

#include <algorithm>

namespace PopoverPlacement {

Edge panelEdge(const Screen &screen, QPoint anchor)
{
    const QRect &g = screen.geometry;
    const QRect &a = screen.available;
    const int top = a.top() - g.top();
    const int bottom = g.bottom() - a.bottom();
    const int left = a.left() - g.left();
    const int right = g.right() - a.right();
    const int most = std::max({top, bottom, left, right});
    if (most > 0) {
        if (most == top)
            return Edge::top;
        if (most == bottom)
            return Edge::bottom;
        return most == left ? Edge::left : Edge::right;
    }
    const int toTop = anchor.y() - g.top(), toBottom = g.bottom() - anchor.y();
    const int toLeft = anchor.x() - g.left(), toRight = g.right() - anchor.x();
    // A tray in a corner of a horizontal panel is nearer to the side of the screen than to its
    // own panel's edge; most panels are horizontal, so a top or bottom edge within a panel's
    // reach wins.
    if (std::min(toTop, toBottom) <= panelReach)
        return toTop <= toBottom ? Edge::top : Edge::bottom;
    const int nearest = std::min({toTop, toBottom, toLeft, toRight});
    if (nearest == toTop)
        return Edge::top;
    if (nearest == toBottom)
        return Edge::bottom;
    return nearest == toLeft ? Edge::left : Edge::right;
}

QPoint place(const Request &request)
{
    const QRect anchor = request.icon.isValid() && !request.icon.isEmpty() ? request.icon
                                                                             : QRect(request.pointer, QSize(1, 1));
    Screen screen{QRect(anchor.center(), QSize(1, 1)), QRect(anchor.center(), QSize(1, 1))};
    const auto under = std::find_if(request.screens.begin(), request.screens.end(),
                                    [&](const Screen &s) { return s.geometry.contains(anchor.center()); });
    if (under != request.screens.end())
        screen = *under;
    else if (request.primary >= 0 && request.primary < request.screens.size())
        screen = request.screens.at(request.primary);

    const int w = request.popover.width(), h = request.popover.height();
    const Edge edge = panelEdge(screen, anchor.center());
    QPoint at;
    switch (edge) {
    case Edge::top: at = {anchor.center().x() - w / 2, anchor.bottom() + 1 + gap}; break;
    case Edge::bottom: at = {anchor.center().x() - w / 2, anchor.top() - gap - h}; break;
    case Edge::left: at = {anchor.right() + 1 + gap, anchor.center().y() - h / 2}; break;
    case Edge::right: at = {anchor.left() - gap - w, anchor.center().y() - h / 2}; break;
    }

    // The margin keeps the popover off the free area's edges, except the panel's: there it
    // sits right against the panel.
    const QRect room = screen.available.adjusted(edge == Edge::left ? 0 : margin, edge == Edge::top ? 0 : margin,
                                                 edge == Edge::right ? 0 : -margin, edge == Edge::bottom ? 0 : -margin);
    // A popover larger than the room keeps its top-left corner inside it.
    at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - w)));
    at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - h)));
    return at;
}

} // namespace PopoverPlacement
