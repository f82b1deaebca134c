/*
 * A pad on which the user writes a character in its grid, one stroke at a time, with mouse, tablet
 * or touch. Each input source funnels into penDown, penMove and penUp, and only one pen can draw
 * at a time. On release the stroke is mapped to stroke-box units and given to
 * CharacterWriting::addStroke. The verdict either inks the accepted stroke or starts a fading
 * miss, a shake and possibly a hint flash. The grid and accepted strokes are cached in a pixmap
 * that is rebuilt only after m_pictureValid is cleared; the live stroke, the miss and the hint are
 * painted over it on every paint.
 */
#include "WritingPad.h"

#include "strokes/StrokePainting.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTabletEvent>
#include <QTouchEvent>

#include <cmath>
#include <numbers>

namespace bw {

namespace {

// Each feedback animation runs its value from 0 to 1 over these milliseconds.
constexpr int kShakeMs = 320;
// Peak sideways offset of the shake; paintEvent scales it by a decaying sine.
constexpr qreal kShakePixels = 6;
constexpr int kMissFadeMs = 450;
constexpr int kHintFlashMs = 1400;
// The pen's line, as a fraction of the grid's side.
constexpr qreal kInkWidth = 0.03;

} // namespace

WritingPad::WritingPad(QWidget *parent)
    : StrokeCanvas(parent)
{
    setObjectName(QStringLiteral("writingPad"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
    setAccessibleName(QStringLiteral("书写板"));
    setAccessibleDescription(QStringLiteral("在田字格里按笔顺一笔一笔写字，写完一笔松开"));

    m_shake.setDuration(kShakeMs);
    m_shake.setStartValue(0.0);
    m_shake.setEndValue(1.0);
    connect(&m_shake, &QVariantAnimation::valueChanged, this, [this] { update(); });

    m_missFade.setDuration(kMissFadeMs);
    m_missFade.setStartValue(0.0);
    m_missFade.setEndValue(1.0);
    // Repaints only the missed stroke's bounds plus a fixed 20 px margin.
    connect(&m_missFade, &QVariantAnimation::valueChanged, this,
            [this] { update(m_missed.boundingRect().toAlignedRect().adjusted(-20, -20, 20, 20)); });
    // A last repaint of the same area removes the faded stroke. The area comes from m_missed, so
    // it is computed before m_missed is cleared.
    connect(&m_missFade, &QVariantAnimation::finished, this, [this] {
        update(m_missed.boundingRect().toAlignedRect().adjusted(-20, -20, 20, 20));
        m_missed.clear();
    });

    m_hintFlash.setDuration(kHintFlashMs);
    m_hintFlash.setStartValue(0.0);
    m_hintFlash.setEndValue(1.0);
    connect(&m_hintFlash, &QVariantAnimation::valueChanged, this,
            [this] { update(strokeArea(m_hintStroke).toAlignedRect()); });
    // Resetting to -1 stops paintEvent from drawing the hint outline.
    connect(&m_hintFlash, &QVariantAnimation::finished, this, [this] {
        update(strokeArea(m_hintStroke).toAlignedRect());
        m_hintStroke = -1;
    });
}

void WritingPad::setCharacter(const CharacterStrokes &strokes)
{
    // Everything tied to the previous character is reset, including a stroke in progress and any
    // running feedback. The cached picture is rebuilt on the next paint.
    m_writing = CharacterWriting(strokes);
    m_revealRest = false;
    m_live.clear();
    m_pen = Pen::None;
    m_missed.clear();
    m_missFade.stop();
    m_hintFlash.stop();
    m_hintStroke = -1;
    m_pictureValid = false;
    update();
}

void WritingPad::clearCharacter()
{
    setCharacter(CharacterStrokes());
}

void WritingPad::giveUp()
{
    // A finished writing, or an empty pad, is left alone, so this path cannot emit
    // characterFinished a second time.
    if (m_writing.isFinished() || !hasCharacter())
        return;
    m_writing.giveUp();
    m_live.clear();
    m_pen = Pen::None;
    // rebuildPicture paints the strokes not yet written in the accent colour.
    m_revealRest = true;
    m_pictureValid = false;
    update();
    emit characterFinished(m_writing.outcome());
}

QPointF WritingPad::toWidget(const QPointF &boxPoint) const
{
    return strokeBoxTransform(gridSquare()).map(boxPoint);
}

QPointF WritingPad::toBox(const QPointF &widgetPoint) const
{
    return strokeBoxTransform(gridSquare()).inverted().map(widgetPoint);
}

qreal WritingPad::inkWidth() const
{
    // At least 3 px; for example, a 400 px square gives 12 px.
    return std::max(3.0, gridSquare().width() * kInkWidth);
}

QRectF WritingPad::strokeArea(int stroke) const
{
    if (stroke < 0 || stroke >= m_writing.strokeCount())
        return {};
    const QTransform toCell = strokeBoxTransform(gridSquare());
    // The outline's bounds are mapped into the widget and widened by 2 px, so the outline's edges
    // fall inside the repainted area.
    return toCell.mapRect(m_writing.strokes().outlines[stroke].boundingRect()).adjusted(-2, -2, 2, 2);
}

void WritingPad::rebuildPicture()
{
    // Sized in device pixels and tagged with the ratio, so the pixmap stays sharp on high-density
    // screens and is drawn at widget size.
    const qreal ratio = devicePixelRatioF();
    m_picture = QPixmap((QSizeF(size()) * ratio).toSize());
    m_picture.setDevicePixelRatio(ratio);
    // The transparent fill lets the widget's background show outside the grid square.
    m_picture.fill(Qt::transparent);
    QPainter painter(&m_picture);
    const QRectF square = gridSquare();
    paintGrid(painter, square);
    const CharacterStrokes &strokes = m_writing.strokes();
    // Strokes before nextStroke are the accepted ones and are drawn in ink.
    if (m_writing.nextStroke() > 0)
        paintStrokes(painter, strokes, square, inkColor(), 0, m_writing.nextStroke());
    if (m_revealRest)
        paintStrokes(painter, strokes, square, accentColor(), m_writing.nextStroke(), -1);
    m_pictureValid = true;
}

// The cached picture holds colours, so it must be rebuilt.
void WritingPad::colorsChanged()
{
    m_pictureValid = false;
    update();
}

void WritingPad::resizeEvent(QResizeEvent *event)
{
    StrokeCanvas::resizeEvent(event);
    // The grid square depends on the size, so the cached picture no longer fits.
    m_pictureValid = false;
}

void WritingPad::paintEvent(QPaintEvent *)
{
    if (!m_pictureValid)
        rebuildPicture();
    QPainter painter(this);
    // t runs from 0 to 1. sin(4πt) makes two full side-to-side swings, and (1 − t) shrinks them to
    // nothing. Example: at t = 0.125 the offset is 6 · 1 · 0.875 = 5.25 px.
    if (m_shake.state() == QAbstractAnimation::Running) {
        const qreal t = m_shake.currentValue().toReal();
        painter.translate(kShakePixels * std::sin(t * 4 * std::numbers::pi) * (1 - t), 0);
    }
    painter.drawPixmap(QPointF(0, 0), m_picture);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF square = gridSquare();
    if (m_hintStroke >= 0) {
        // Two pulses of the expected stroke's outline.
        QColor hint = accentColor();
        // |sin(2πt)| gives alpha 1 at t = 0.25 and 0.75, and 0 at t = 0.5 and 1.
        hint.setAlphaF(std::abs(std::sin(m_hintFlash.currentValue().toReal() * 2 * std::numbers::pi)));
        paintStrokes(painter, m_writing.strokes(), square, hint, m_hintStroke, 1);
    }
    QPen pen(inkColor(), inkWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The miss fades out as its animation's value rises from 0 to 1.
    if (!m_missed.isEmpty()) {
        QColor missed = missColor();
        missed.setAlphaF(1 - m_missFade.currentValue().toReal());
        pen.setColor(missed);
        painter.setPen(pen);
        painter.drawPolyline(m_missed);
    }
    if (!m_live.isEmpty()) {
        pen.setColor(inkColor());
        painter.setPen(pen);
        // A press without movement has a single point, which is drawn as a dot with the
        // round-capped pen.
        if (m_live.size() == 1)
            painter.drawPoint(m_live.first());
        else
            painter.drawPolyline(m_live);
    }
}

void WritingPad::penDown(Pen pen, const QPointF &at)
{
    // A second pen while one is down, a pad without a character, or a finished character is
    // ignored.
    if (m_pen != Pen::None || !hasCharacter() || m_writing.isFinished())
        return;
    m_pen = pen;
    m_live = QPolygonF({at});
    const qreal reach = inkWidth();
    m_lastUpdateArea = QRectF(at, at).adjusted(-reach, -reach, reach, reach).toAlignedRect();
    update(m_lastUpdateArea);
}

void WritingPad::penMove(Pen pen, const QPointF &at)
{
    // Moves from another pen, moves with no press in progress, and repeats of the last point are
    // dropped, so the polyline never has two equal points in a row.
    if (pen != m_pen || m_live.isEmpty() || at == m_live.last())
        return;
    const QPointF from = m_live.last();
    m_live.append(at);
    // Only the newest segment, widened by the pen, needs painting.
    const qreal reach = inkWidth();
    m_lastUpdateArea =
        QRectF(from, at).normalized().adjusted(-reach, -reach, reach, reach).toAlignedRect();
    update(m_lastUpdateArea);
}

void WritingPad::penUp(Pen pen, const QPointF &at)
{
    if (pen != m_pen)
        return;
    // The release point is added first, so a stroke ends where the pen was lifted.
    penMove(pen, at);
    m_pen = Pen::None;
    // A copy is taken because m_live is cleared before judging.
    const QPolygonF stroke = m_live;
    const qreal reach = inkWidth();
    update(stroke.boundingRect().adjusted(-reach, -reach, reach, reach).toAlignedRect());
    m_live.clear();
    judge(stroke);
}

void WritingPad::judge(const QPolygonF &stroke)
{
    QPolygonF inBox;
    inBox.reserve(stroke.size());
    // The inverse of the painting transform maps widget pixels back to stroke-box units, so
    // judging does not depend on the widget's size.
    const QTransform toBoxUnits = strokeBoxTransform(gridSquare()).inverted();
    for (const QPointF &point : stroke)
        inBox.append(toBoxUnits.map(point));
    const StrokeVerdict verdict = m_writing.addStroke(inBox);

    switch (verdict.kind) {
    case StrokeVerdict::Accepted:
        // The accepted stroke joins the cached picture, and only its area is repainted.
        m_pictureValid = false;
        update(strokeArea(verdict.stroke).toAlignedRect());
        break;
    case StrokeVerdict::Missed:
        // The previous miss is repainted away before it is replaced, because its area may lie
        // outside the new one.
        if (!m_missed.isEmpty())
            update(m_missed.boundingRect().toAlignedRect().adjusted(-20, -20, 20, 20));
        m_missed = stroke;
        m_missFade.start();
        m_shake.start();
        if (verdict.showHint) {
            m_hintStroke = verdict.stroke;
            m_hintFlash.start();
        }
        break;
    case StrokeVerdict::Ignored:
        break;
    }
    emit strokeJudged(verdict);
    // An ignored stroke never ends the character here. A wrong outcome reveals the rest of the
    // character in the accent colour.
    if (verdict.finished && verdict.kind != StrokeVerdict::Ignored) {
        if (m_writing.outcome() == WritingOutcome::Wrong) {
            m_revealRest = true;
            m_pictureValid = false;
            update();
        }
        emit characterFinished(m_writing.outcome());
    }
}

void WritingPad::mousePressEvent(QMouseEvent *event)
{
    // Mouse events synthesized from touch are skipped because touchEvent already handles the touch
    // itself.
    if (event->button() == Qt::LeftButton && event->source() == Qt::MouseEventNotSynthesized)
        penDown(Pen::Mouse, event->position());
    event->accept();
}

void WritingPad::mouseMoveEvent(QMouseEvent *event)
{
    // penMove drops the move unless the mouse is the pen that is down.
    penMove(Pen::Mouse, event->position());
    event->accept();
}

void WritingPad::mouseReleaseEvent(QMouseEvent *event)
{
    // penUp ignores the release unless the mouse started the stroke.
    if (event->button() == Qt::LeftButton)
        penUp(Pen::Mouse, event->position());
    event->accept();
}

void WritingPad::tabletEvent(QTabletEvent *event)
{
    switch (event->type()) {
    case QEvent::TabletPress:
        penDown(Pen::Tablet, event->position());
        break;
    case QEvent::TabletMove:
        penMove(Pen::Tablet, event->position());
        break;
    case QEvent::TabletRelease:
        penUp(Pen::Tablet, event->position());
        break;
    default:
        break;
    }
    // Accepted, so that Qt sends no mouse events made from the pen's.
    event->accept();
}

bool WritingPad::touchEvent(QTouchEvent *event)
{
    // Only the first point in the event drives the pen; any other points are ignored.
    if (event->points().isEmpty())
        return true;
    const QPointF at = event->points().first().position();
    switch (event->type()) {
    case QEvent::TouchBegin:
        penDown(Pen::Touch, at);
        break;
    case QEvent::TouchUpdate:
        penMove(Pen::Touch, at);
        break;
    case QEvent::TouchEnd:
        penUp(Pen::Touch, at);
        break;
    default:
        break;
    }
    event->accept();
    return true;
}

// Touch events are routed by hand to touchEvent. Returning true marks them as handled.
bool WritingPad::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return touchEvent(static_cast<QTouchEvent *>(event));
    case QEvent::TouchCancel:
        // A cancelled touch drops its stroke without judging it.
        if (m_pen == Pen::Touch) {
            m_pen = Pen::None;
            m_live.clear();
            update();
        }
        return true;
    default:
        return StrokeCanvas::event(event);
    }
}

} // namespace bw
