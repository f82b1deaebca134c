#pragma once

#include "strokes/CharacterWriting.h"
#include "ui/strokes/StrokeCanvas.h"

#include <QPixmap>
#include <QPolygonF>
#include <QVariantAnimation>

class QTabletEvent;
class QTouchEvent;

namespace bw {

// A 田字格 the pupil writes one character on, stroke by stroke, with the
// mouse, a pen (tablet events; pressure is not used) or a finger. Each
// stroke is judged when the pen lifts (CharacterWriting): a right stroke is
// redrawn in its clean form, a miss shakes the pad lightly and fades away,
// and after three misses on one stroke its outline is flashed as a hint.
//
// Painting touches only what changed: the grid and the finished strokes are
// kept in a picture, and a moving pen repaints the few pixels around its
// newest segment.
class WritingPad : public StrokeCanvas {
    Q_OBJECT
public:
    explicit WritingPad(QWidget *parent = nullptr);

    void setCharacter(const CharacterStrokes &strokes);
    void clearCharacter();
    const CharacterWriting &writing() const { return m_writing; }
    bool hasCharacter() const { return m_writing.strokeCount() > 0; }
    // Ends the character as wrong and shows the strokes not yet written.
    void giveUp();

    // The stroke being written, in widget coordinates (empty between strokes).
    const QPolygonF &liveStroke() const { return m_live; }
    // The area the last pen movement asked to repaint.
    QRect lastUpdateArea() const { return m_lastUpdateArea; }
    // Maps a point of the data's box to the widget and back.
    QPointF toWidget(const QPointF &boxPoint) const;
    QPointF toBox(const QPointF &widgetPoint) const;

    QSize sizeHint() const override { return QSize(360, 360); }
    QSize minimumSizeHint() const override { return QSize(300, 300); }

signals:
    void strokeJudged(const bw::StrokeVerdict &verdict);
    void characterFinished(bw::WritingOutcome outcome);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    bool event(QEvent *event) override;
    void colorsChanged() override;

private:
    enum class Pen { None, Mouse, Tablet, Touch };

    void penDown(Pen pen, const QPointF &at);
    void penMove(Pen pen, const QPointF &at);
    void penUp(Pen pen, const QPointF &at);
    bool touchEvent(QTouchEvent *event);
    void judge(const QPolygonF &stroke);
    void rebuildPicture();
    qreal inkWidth() const;
    QRectF strokeArea(int stroke) const;

    CharacterWriting m_writing;
    QPixmap m_picture; // paper, grid and the accepted strokes
    bool m_pictureValid = false;
    bool m_revealRest = false;   // show the strokes not written (given up or wrong)
    Pen m_pen = Pen::None;
    QPolygonF m_live;
    QRect m_lastUpdateArea;

    QPolygonF m_missed;          // the last missed stroke, fading
    QVariantAnimation m_missFade;
    QVariantAnimation m_shake;
    int m_hintStroke = -1;
    QVariantAnimation m_hintFlash;
};

} // namespace bw
