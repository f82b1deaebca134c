#include "OutlineCharacterLabel.h"

#include "strokes/StrokeLibrary.h"
#include "strokes/StrokePainting.h"

#include <QFontInfo>
#include <QPainter>

#include <algorithm>

namespace bw {

OutlineCharacterLabel::OutlineCharacterLabel(const StrokeLibrary *strokes, QWidget *parent)
    : QLabel(parent)
    , m_library(strokes)
{
}

const std::optional<CharacterStrokes> &OutlineCharacterLabel::strokesOfText() const
{
    if (m_lookedUp != text()) {
        m_lookedUp = text();
        m_strokes = m_library ? m_library->find(QStringView(m_lookedUp)) : std::nullopt;
    }
    return m_strokes;
}

bool OutlineCharacterLabel::drawsOutlines() const
{
    return strokesOfText().has_value();
}

void OutlineCharacterLabel::paintEvent(QPaintEvent *event)
{
    const std::optional<CharacterStrokes> &strokes = strokesOfText();
    if (!strokes) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter); // the style's border and background, as QLabel draws them
    // The data's box is the font's em square: the outlines come out as large
    // as the font's characters would.
    const int em = QFontInfo(font()).pixelSize();
    const QRectF contents = contentsRect();
    const qreal side = std::min({qreal(em), contents.width(), contents.height()});
    QRectF cell(0, 0, side, side);
    cell.moveCenter(contents.center());
    paintStrokes(painter, *strokes, cell, palette().color(foregroundRole()), 0, -1, 0);
}

} // namespace bw
