/*
 * Animates a character's stroke order on a timer. advance runs every tick and alternates between
 * drawing stroke m_shown, with m_progress going from 0 to 1 as timed by an elapsed clock, and a
 * short pause after it. paintEvent reveals the stroke being drawn by clipping it to a wide brush
 * laid along its centre line up to m_progress. Stepping, Home and setCharacter stop any playback
 * first. setShown clamps the count and emits progressChanged only when the count changes.
 */
#include "StrokeOrderView.h"

#include "strokes/StrokeMatcher.h"
#include "strokes/StrokePainting.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>

namespace bw {

namespace {

// About 60 ticks a second. Progress is read from the clock, not counted in ticks, so a late tick
// does not slow the animation.
constexpr int kFrameMs = 16;
// Pause after each finished stroke at speed 1; advance divides it by the speed.
constexpr qreal kPauseSeconds = 0.25;
// Wide enough to cover the broadest stroke around its centre line.
constexpr qreal kBrushWidth = 200;

// The part of a stroke's centre line from its start to `fraction` of its
// length, widened into the brush that uncovers the stroke.
QPainterPath brushUpTo(const QPolygonF &median, qreal fraction)
{
    QPainterPath line;
    if (median.isEmpty())
        return line;
    // Walks the centre line until the wanted length is reached, ending partway along the segment
    // that crosses it. Example: segments of 100 and 300 with fraction 0.5 give wanted 200, and the
    // second segment ends at (200 - 100) / 300 = 1/3 of its length.
    const qreal wanted = strokeLength(median) * fraction;
    line.moveTo(median.first());
    qreal covered = 0;
    for (qsizetype i = 1; i < median.size(); ++i) {
        const QLineF segment(median[i - 1], median[i]);
        if (covered + segment.length() >= wanted) {
            // A zero-length segment is not divided by; its start point is used.
            const qreal rest = segment.length() > 0 ? (wanted - covered) / segment.length() : 0;
            line.lineTo(segment.pointAt(rest));
            break;
        }
        covered += segment.length();
        line.lineTo(median[i]);
    }
    QPainterPathStroker stroker;
    stroker.setWidth(kBrushWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

} // namespace

StrokeOrderView::StrokeOrderView(QWidget *parent)
    : StrokeCanvas(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("笔顺演示"));
    setAccessibleDescription(QStringLiteral("左右方向键逐笔查看，空格键重播"));
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, &StrokeOrderView::advance);
}

void StrokeOrderView::setCharacter(const CharacterStrokes &strokes)
{
    stop();
    m_strokes = strokes;
    m_progress = 0;
    setShown(m_strokes.strokeCount());
}

void StrokeOrderView::setSpeed(qreal speed)
{
    // Zero or a negative speed would make strokeDuration infinite or negative, so such a speed is
    // ignored.
    if (speed <= 0 || speed == m_speed)
        return;
    // Moving the phase start keeps the drawn fraction under the new duration. Example: halfway
    // through a 1 s stroke, switching to speed 2 (0.5 s) puts the start 0.25 s before now.
    m_speed = speed;
    // The stroke being drawn goes on from where it is.
    if (isPlaying() && m_drawing)
        m_phaseStartedMs = m_clock.elapsed() - qint64(m_progress * strokeDuration(m_shown) * 1000);
}

qreal StrokeOrderView::strokeDuration(int stroke) const
{
    // The median's length is measured in box sides. Duration is 0.35 s plus 0.6 s per side,
    // divided by the speed: a stroke one side long takes 0.95 s at speed 1 and 0.475 s at speed 2.
    // value() yields an empty median for an index past the end instead of failing.
    const qreal length = strokeLength(m_strokes.medians.value(stroke)) / CharacterStrokes::kBoxSize;
    return (0.35 + 0.6 * length) / m_speed;
}

void StrokeOrderView::setShown(int shown)
{
    // Out-of-range requests, such as stepping back from 0 or forward past the last stroke, stay at
    // the bounds and emit nothing.
    const int clamped = std::clamp(shown, 0, strokeCount());
    const bool changed = clamped != m_shown;
    m_shown = clamped;
    update();
    if (changed)
        emit progressChanged(m_shown);
}

void StrokeOrderView::play()
{
    // With no strokes there is nothing to animate, and the timer stays stopped.
    if (strokeCount() == 0)
        return;
    m_progress = 0;
    setShown(0);
    m_drawing = true;
    // The clock restarts at zero, which is also the first stroke's phase start.
    m_clock.start();
    m_phaseStartedMs = 0;
    m_timer.start();
    emit playingChanged(true);
}

void StrokeOrderView::stop()
{
    // Stopping when idle does nothing, so playingChanged(false) follows only a running animation.
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    m_progress = 0;
    update();
    emit playingChanged(false);
}

void StrokeOrderView::stepForward()
{
    stop();
    setShown(m_shown + 1);
}

void StrokeOrderView::stepBackward()
{
    stop();
    setShown(m_shown - 1);
}

void StrokeOrderView::showAll()
{
    stop();
    setShown(strokeCount());
}

void StrokeOrderView::advance()
{
    const qint64 now = m_clock.elapsed();
    const qreal elapsed = (now - m_phaseStartedMs) / 1000.0;
    if (m_drawing) {
        const qreal duration = strokeDuration(m_shown);
        if (elapsed < duration) {
            m_progress = elapsed / duration;
            update();
            return;
        }
        // The stroke is complete; it stays in the accent colour for a moment.
        m_progress = 0;
        // Stroke m_shown is complete, so the count rises by one. After the last stroke, playback
        // ends with every stroke shown.
        setShown(m_shown + 1);
        if (m_shown == strokeCount()) {
            stop();
            return;
        }
        m_drawing = false;
        m_phaseStartedMs = now;
        return;
    }
    // The pause shrinks with the speed: 0.25 s at speed 1, 0.125 s at speed 2.
    if (elapsed >= kPauseSeconds / m_speed) {
        m_drawing = true;
        m_phaseStartedMs = now;
    }
}

void StrokeOrderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF square = gridSquare();
    paintGrid(painter, square);
    if (strokeCount() == 0)
        return;
    // m_drawing keeps its value after stop, so it only counts while the timer runs.
    const bool drawing = isPlaying() && m_drawing;
    // Shadow of the whole character, the written strokes in ink, the last
    // one (or the one being drawn) in the accent colour.
    paintStrokes(painter, m_strokes, square, shadowColor());
    // Strokes before m_shown are finished while drawing. When not drawing, the last finished one
    // is held back for the accent colour. Example: m_shown 3 while paused puts strokes 0 and 1 in
    // ink and 2 in accent.
    const int inked = drawing ? m_shown : m_shown - 1;
    if (inked > 0)
        paintStrokes(painter, m_strokes, square, inkColor(), 0, inked);
    if (drawing) {
        painter.save();
        // The brush path is in stroke-box units, so it is mapped into the square before clipping;
        // the stroke's shape then appears only where the brush has passed.
        const QTransform toCell = strokeBoxTransform(square);
        painter.setClipPath(toCell.map(brushUpTo(m_strokes.medians[m_shown], m_progress)));
        paintStrokes(painter, m_strokes, square, accentColor(), m_shown, 1);
        painter.restore();
    } else if (m_shown > 0) {
        paintStrokes(painter, m_strokes, square, accentColor(), m_shown - 1, 1);
    }
}

void StrokeOrderView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        stepBackward();
        return;
    case Qt::Key_Right:
        stepForward();
        return;
    case Qt::Key_Home:
        stop();
        setShown(0);
        return;
    case Qt::Key_Space:
        play();
        return;
    default:
        StrokeCanvas::keyPressEvent(event);
    }
}

} // namespace bw
