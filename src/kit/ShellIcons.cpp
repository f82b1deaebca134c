/*
 * Paints the shell's glyphs with a pen on a transparent pixmap in logical coordinates, so the same
 * drawing code serves both 1× and 2× pixmaps. Icons bundle both ratios and take their colour from
 * the theme's secondary text token.
 */
#include "kit/ShellIcons.h"

#include "kit/ThemeManager.h"

#include <QPainter>
#include <QPainterPath>

namespace Panelcraft {

namespace {

void drawGlyph(QPainter &painter, ShellGlyph glyph)
{
    switch (glyph) {
    case ShellGlyph::Menu:
        // Half-pixel coordinates put a 1-pixel line on pixel centres at 1×.
        for (const qreal y : {4.5, 9.0, 13.5})
            painter.drawLine(QPointF(3.5, y), QPointF(14.5, y));
        break;
    case ShellGlyph::Minimize:
        painter.drawLine(QPointF(1.5, 6.5), QPointF(10.5, 6.5));
        break;
    case ShellGlyph::Maximize:
        painter.drawRect(QRectF(1.5, 1.5, 9, 9));
        break;
    // Restore draws a front square and, as an open path, only the visible edges of the square
    // behind it.
    case ShellGlyph::Restore: {
        painter.drawRect(QRectF(1.5, 3.5, 7, 7));
        QPainterPath back;
        back.moveTo(3.5, 3.5);
        back.lineTo(3.5, 1.5);
        back.lineTo(10.5, 1.5);
        back.lineTo(10.5, 8.5);
        back.lineTo(8.5, 8.5);
        painter.drawPath(back);
        break;
    }
    case ShellGlyph::Close:
        painter.drawLine(QPointF(1.5, 1.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 1.5), QPointF(1.5, 10.5));
        break;
    }
}

} // namespace

QSize glyphSize(ShellGlyph glyph)
{
    return glyph == ShellGlyph::Menu ? QSize(18, 18) : QSize(12, 12);
}

QPixmap glyphPixmap(ShellGlyph glyph, const QColor &colour, qreal devicePixelRatio)
{
    const QSize logical = glyphSize(glyph);
    // The backing pixmap is scaled by the ratio and the ratio is recorded on it, so painting still
    // uses 12- or 18-unit coordinates: a 12×12 glyph at 2.0 gets 24×24 device pixels.
    QPixmap pixmap(logical * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = glyph == ShellGlyph::Menu ? 1.6 : 1.0;
    painter.setPen(QPen(colour, width, Qt::SolidLine,
                        glyph == ShellGlyph::Menu ? Qt::RoundCap : Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    drawGlyph(painter, glyph);
    return pixmap;
}

QIcon glyphIcon(ShellGlyph glyph, const QColor &colour)
{
    QIcon icon;
    icon.addPixmap(glyphPixmap(glyph, colour, 1.0));
    icon.addPixmap(glyphPixmap(glyph, colour, 2.0));
    return icon;
}

QColor glyphColour(bool dark)
{
    return QColor(ThemeManager::token(QStringLiteral("text.secondary"), dark));
}

QIcon menuIcon(bool dark)
{
    return glyphIcon(ShellGlyph::Menu, glyphColour(dark));
}

} // namespace Panelcraft
