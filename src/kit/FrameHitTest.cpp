/*
 * Classifies a window point as a resize band, the caption or the client area. It then maps resize
 * areas to the edges they move and the cursor they show, and computes the new geometry of a resize
 * drag, clamped to a minimum size. The functions keep no state; they share only kResizeBorder and
 * the FrameLayout, which the caller fills in window coordinates.
 */
#include "kit/FrameHitTest.h"

#include <algorithm>

namespace Panelcraft {

FrameArea frameAreaAt(const FrameLayout &frame, QPoint pos)
{
    if (!frame.maximized) {
        const bool left = pos.x() < kResizeBorder;
        const bool top = pos.y() < kResizeBorder;
        // The strict comparisons set the band sizes: with a width of 800, x from 0 to 7 counts as
        // left and x from 793 upward counts as right.
        const bool right = pos.x() > frame.windowSize.width() - kResizeBorder;
        const bool bottom = pos.y() > frame.windowSize.height() - kResizeBorder;
        if (left && top)
            return FrameArea::TopLeft;
        if (right && top)
            return FrameArea::TopRight;
        if (left && bottom)
            return FrameArea::BottomLeft;
        if (right && bottom)
            return FrameArea::BottomRight;
        if (left)
            return FrameArea::Left;
        if (right)
            return FrameArea::Right;
        if (top)
            return FrameArea::Top;
        if (bottom)
            return FrameArea::Bottom;
    }
    // An empty title-bar rect contains no point, so a window without a title bar yields only
    // Client here.
    if (!frame.titleBar.contains(pos))
        return FrameArea::Client;
    const bool onButton = std::any_of(frame.titleBarButtons.begin(), frame.titleBarButtons.end(),
                                      [pos](const QRect &button) { return button.contains(pos); });
    // Buttons handle their own clicks, so a press on one must not start a window drag.
    return onButton ? FrameArea::Client : FrameArea::Caption;
}

Qt::Edges resizeEdges(FrameArea area)
{
    switch (area) {
    case FrameArea::TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case FrameArea::TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case FrameArea::BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case FrameArea::BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    case FrameArea::Left:
        return Qt::LeftEdge;
    case FrameArea::Right:
        return Qt::RightEdge;
    case FrameArea::Top:
        return Qt::TopEdge;
    case FrameArea::Bottom:
        return Qt::BottomEdge;
    case FrameArea::Client:
    case FrameArea::Caption:
        break;
    }
    return {};
}

Qt::CursorShape resizeCursor(FrameArea area)
{
    switch (area) {
    case FrameArea::TopLeft:
    case FrameArea::BottomRight:
        return Qt::SizeFDiagCursor;
    case FrameArea::TopRight:
    case FrameArea::BottomLeft:
        return Qt::SizeBDiagCursor;
    case FrameArea::Left:
    case FrameArea::Right:
        return Qt::SizeHorCursor;
    case FrameArea::Top:
    case FrameArea::Bottom:
        return Qt::SizeVerCursor;
    case FrameArea::Client:
    case FrameArea::Caption:
        break;
    }
    return Qt::ArrowCursor;
}

QRect resizedGeometry(const QRect &start, Qt::Edges edges, QPoint delta, QSize minimum)
{
    QRect rect = start;
    if (edges & Qt::LeftEdge)
        rect.setLeft(std::min(start.left() + delta.x(), start.right() + 1 - minimum.width()));
    if (edges & Qt::RightEdge)
        rect.setRight(std::max(start.right() + delta.x(), start.left() + minimum.width() - 1));
    if (edges & Qt::TopEdge)
        rect.setTop(std::min(start.top() + delta.y(), start.bottom() + 1 - minimum.height()));
    if (edges & Qt::BottomEdge)
        rect.setBottom(std::max(start.bottom() + delta.y(), start.top() + minimum.height() - 1));
    return rect;
}

} // namespace Panelcraft
