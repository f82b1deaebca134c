#pragma once

#include <QColor>
#include <QWidget>

namespace bw {

// What the widgets that draw characters from their strokes share: their
// colours, which the style sheets set by the role "strokeCanvas" (qproperty-
// inkColor and the rest; until then they follow the palette), and the 田字格
// they draw in.
class StrokeCanvas : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor inkColor READ inkColor WRITE setInkColor)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor)
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)
    Q_PROPERTY(QColor guideColor READ guideColor WRITE setGuideColor)
    Q_PROPERTY(QColor missColor READ missColor WRITE setMissColor)
    Q_PROPERTY(QColor paperColor READ paperColor WRITE setPaperColor)
public:
    explicit StrokeCanvas(QWidget *parent = nullptr);

    QColor inkColor() const { return m_ink; }
    QColor accentColor() const { return m_accent; }
    QColor shadowColor() const { return m_shadow; }
    QColor gridColor() const { return m_grid; }
    QColor guideColor() const { return m_guide; }
    QColor missColor() const { return m_miss; }
    QColor paperColor() const { return m_paper; }
    void setInkColor(const QColor &color) { setColor(m_ink, color); }
    void setAccentColor(const QColor &color) { setColor(m_accent, color); }
    void setShadowColor(const QColor &color) { setColor(m_shadow, color); }
    void setGridColor(const QColor &color) { setColor(m_grid, color); }
    void setGuideColor(const QColor &color) { setColor(m_guide, color); }
    void setMissColor(const QColor &color) { setColor(m_miss, color); }
    void setPaperColor(const QColor &color) { setColor(m_paper, color); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    // The square the character is written in, centred in the widget.
    QRectF gridSquare() const;
    // Paper and 田字格 (frame and dashed middle lines).
    void paintGrid(QPainter &painter, const QRectF &square) const;
    // Colours changed: cached pictures must be drawn again.
    virtual void colorsChanged() { update(); }

private:
    void setColor(QColor &member, const QColor &color);

    QColor m_ink;
    QColor m_accent;
    QColor m_shadow;
    QColor m_grid;
    QColor m_guide;
    QColor m_miss;
    QColor m_paper;
};

} // namespace bw
