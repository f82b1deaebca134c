#pragma once

#include "strokes/CharacterStrokes.h"

#include <QBrush>
#include <QPen>
#include <QRectF>
#include <QTransform>

class QPainter;

// Painting helpers for characters drawn from their strokes, for any paint
// device (widgets, images, QPdfWriter): nothing here depends on the screen.
namespace bw {

// How much of a cell's side is left free on each side of the character.
inline constexpr qreal kCharacterMargin = 0.06;

// Maps the stroke data's box onto the largest square centred in `cell`,
// less `margin` (a fraction of the side) all round.
QTransform strokeBoxTransform(const QRectF &cell, qreal margin = kCharacterMargin);

// The largest square centred in `rect`.
QRectF centredSquare(const QRectF &rect);

// The 田字格 a character is written in: the square's frame, and the two lines
// through its middle, normally dashed.
void paintTianZiGe(QPainter &painter, const QRectF &square, const QPen &frame, const QPen &guides);

// Fills strokes first .. first + count - 1 (all when count is negative) of
// the character into `cell`, antialiased, keeping the painter's state.
void paintStrokes(QPainter &painter, const CharacterStrokes &strokes, const QRectF &cell,
                  const QBrush &fill, int first = 0, int count = -1,
                  qreal margin = kCharacterMargin);

} // namespace bw
