#pragma once

#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

namespace bw {

// The strokes of one character, in writing order, in the stroke data's square
// box of 1024 units with y growing downwards (as on screen and on paper).
// Plain data: copies are cheap (the paths are implicitly shared).
struct CharacterStrokes {
    static constexpr qreal kBoxSize = 1024;

    char32_t character = 0;
    // One closed outline per stroke, filled with the non-zero rule.
    QList<QPainterPath> outlines;
    // Each stroke's centre line, from where the brush starts to where it ends.
    QList<QPolygonF> medians;

    int strokeCount() const { return int(outlines.size()); }
    static QRectF box() { return QRectF(0, 0, kBoxSize, kBoxSize); }

    // The outlines of strokes first .. first + count - 1 as one path (all
    // strokes when count is negative); out-of-range strokes are left out.
    QPainterPath outlinesPath(int first = 0, int count = -1) const;
};

} // namespace bw
