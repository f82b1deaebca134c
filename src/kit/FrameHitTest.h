#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

namespace Panelcraft {

// What a point of a frameless window stands for.
enum class FrameArea {
    Client,
    Caption, // the title bar where no button is: drags the window
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    Left,
    Right,
    Top,
    Bottom,
};

// Width of the band along the window's edges that resizes the window.
inline constexpr int kResizeBorder = 8;

// The parts of the window the hit test needs, in window coordinates.
struct FrameLayout {
    QSize windowSize;
    bool maximized = false;
    QRect titleBar;               // empty when the window shows none
    QList<QRect> titleBarButtons; // everything on the bar that takes clicks itself
};

// Corners first, then edges (a maximised window has neither), then the title
// bar minus its buttons; everything else is client area.
FrameArea frameAreaAt(const FrameLayout &frame, QPoint pos);

// The edges a resize area moves; none for Client and Caption.
Qt::Edges resizeEdges(FrameArea area);
// The cursor shown over a resize area; the arrow elsewhere.
Qt::CursorShape resizeCursor(FrameArea area);

// The geometry after dragging the given edges of start by delta, never
// smaller than minimum; the opposite edges stay where they were.
QRect resizedGeometry(const QRect &start, Qt::Edges edges, QPoint delta, QSize minimum);

} // namespace Panelcraft
