/*
 * Starts each canvas colour from the palette and lets the properties replace it. Provides the
 * centred grid square and the grid painting that subclasses share. A colour setter that really
 * changes a value calls colorsChanged, so subclasses can drop cached pictures.
 */
#include "StrokeCanvas.h"

#include "strokes/StrokePainting.h"

#include <QPainter>

namespace bw {

StrokeCanvas::StrokeCanvas(QWidget *parent)
    : QWidget(parent)
{
    setProperty("role", QStringLiteral("strokeCanvas"));
    const QPalette colours = palette();
    m_ink = colours.color(QPalette::WindowText);
    m_accent = colours.color(QPalette::Highlight);
    m_shadow = colours.color(QPalette::Mid);
    m_grid = colours.color(QPalette::Dark);
    m_guide = colours.color(QPalette::Mid);
    m_miss = QColor(Qt::red);
    m_paper = colours.color(QPalette::Base);
}

// An equal colour returns early, so setting an unchanged value causes no colorsChanged call and no
// repaint.
void StrokeCanvas::setColor(QColor &member, const QColor &color)
{
    if (member == color)
        return;
    member = color;
    colorsChanged();
}

QRectF StrokeCanvas::gridSquare() const
{
    // Half a pixel in, so that the frame's line falls on whole pixels.
    return centredSquare(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

void StrokeCanvas::paintGrid(QPainter &painter, const QRectF &square) const
{
    painter.fillRect(square, m_paper);
    QPen frame(m_grid, 2);
    QPen guides(m_guide, 1, Qt::DashLine);
    paintTianZiGe(painter, square, frame, guides);
}

} // namespace bw
