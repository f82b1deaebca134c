/*
 * Paints the writing grid and a character's filled stroke outlines into a cell. strokeBoxTransform
 * maps the data's square box onto the centred, inset square of the cell. paintStrokes adds that
 * mapping to whatever transform the painter already has, and restores the painter's state
 * afterwards.
 */
#include "StrokePainting.h"

#include <QPainter>

#include <algorithm>

namespace bw {

QRectF centredSquare(const QRectF &rect)
{
    // For example, a 200 × 120 rect gives a 120 square sharing the rect's centre.
    const qreal side = std::min(rect.width(), rect.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(rect.center());
    return square;
}

QTransform strokeBoxTransform(const QRectF &cell, qreal margin)
{
    const QRectF square = centredSquare(cell);
    // With the default margin of 0.06, a 120 square is inset 7.2 on each side, leaving 105.6 and a
    // scale of 105.6 / 1024.
    const qreal inset = square.width() * margin;
    const QRectF target = square.adjusted(inset, inset, -inset, -inset);
    const qreal scale = target.width() / CharacterStrokes::kBoxSize;
    // The box's (0, 0) lands on the target's top-left corner, and (1024, 1024) on its
    // bottom-right.
    return QTransform::fromTranslate(target.left(), target.top()).scale(scale, scale);
}

void paintTianZiGe(QPainter &painter, const QRectF &square, const QPen &frame, const QPen &guides)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(guides);
    const QPointF centre = square.center();
    // The guide lines go in first, so the frame is drawn over their ends.
    painter.drawLine(QPointF(square.left(), centre.y()), QPointF(square.right(), centre.y()));
    painter.drawLine(QPointF(centre.x(), square.top()), QPointF(centre.x(), square.bottom()));
    painter.setPen(frame);
    painter.drawRect(square);
    painter.restore();
}

void paintStrokes(QPainter &painter, const CharacterStrokes &strokes, const QRectF &cell,
                  const QBrush &fill, int first, int count, qreal margin)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Passing true combines the box mapping with the caller's transform instead of replacing it.
    painter.setTransform(strokeBoxTransform(cell, margin), true);
    painter.drawPath(strokes.outlinesPath(first, count));
    painter.restore();
}

} // namespace bw
