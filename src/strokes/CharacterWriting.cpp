#include "CharacterWriting.h"

#include <algorithm>

namespace bw {

namespace {

// A stroke shorter than this (a fraction of the box) is a tap, not a stroke.
constexpr qreal kMinStrokeLength = 0.015;
// Another stroke must fit this much better than the expected one before the
// written stroke counts as that other stroke, written out of order.
constexpr qreal kOutOfOrderMargin = 0.75;
// Pulls the fitted scale towards 1 while the accepted strokes span little
// of an axis (a single horizontal stroke says nothing about height).
constexpr qreal kScalePrior = 0.08 * CharacterStrokes::kBoxSize;
constexpr qreal kMinScale = 0.6;
constexpr qreal kMaxScale = 1.5;

// Fits written = scale * data + offset along one axis, by least squares
// with a pull towards scale 1.
std::pair<qreal, qreal> fitAxis(const QList<qreal> &data, const QList<qreal> &written)
{
    const qsizetype n = data.size();
    qreal dataMean = 0;
    qreal writtenMean = 0;
    for (qsizetype i = 0; i < n; ++i) {
        dataMean += data[i];
        writtenMean += written[i];
    }
    dataMean /= n;
    writtenMean /= n;
    qreal covariance = 0;
    qreal variance = 0;
    for (qsizetype i = 0; i < n; ++i) {
        covariance += (data[i] - dataMean) * (written[i] - writtenMean);
        variance += (data[i] - dataMean) * (data[i] - dataMean);
    }
    const qreal prior = kScalePrior * kScalePrior * n;
    const qreal scale = std::clamp((covariance + prior) / (variance + prior), kMinScale, kMaxScale);
    return {scale, writtenMean - scale * dataMean};
}

} // namespace

CharacterWriting::CharacterWriting(CharacterStrokes strokes)
    : m_strokes(std::move(strokes))
{
    m_medians.reserve(m_strokes.medians.size());
    for (const QPolygonF &median : m_strokes.medians)
        m_medians.append(strokeShape(median));
    m_finished = m_strokes.strokeCount() == 0;
}

WritingOutcome CharacterWriting::outcome() const
{
    if (m_gaveUp || m_hints >= kHintsBeforeWrong)
        return WritingOutcome::Wrong;
    return m_misses == 0 ? WritingOutcome::RightFirstTime : WritingOutcome::RightWithHints;
}

void CharacterWriting::giveUp()
{
    if (m_finished)
        return;
    m_gaveUp = true;
    m_finished = true;
}

QPolygonF CharacterWriting::toDataBox(const QPolygonF &written) const
{
    QPolygonF mapped;
    mapped.reserve(written.size());
    for (const QPointF &point : written)
        mapped.append(QPointF((point.x() - m_offset.x()) / m_scale.x(),
                              (point.y() - m_offset.y()) / m_scale.y()));
    return mapped;
}

StrokeVerdict CharacterWriting::addStroke(const QPolygonF &written)
{
    StrokeVerdict verdict;
    verdict.stroke = m_next;
    verdict.missesOnStroke = m_missesOnNext;
    verdict.finished = m_finished;
    if (m_finished || written.isEmpty()
        || strokeLength(written) < kMinStrokeLength * CharacterStrokes::kBoxSize)
        return verdict;

    const StrokeShape shape = strokeShape(toDataBox(written));
    const StrokeTolerances tolerances =
        m_next >= 2 ? StrokeTolerances::placed() : StrokeTolerances::loose();
    m_lastComparison = compareShapes(shape, m_medians[m_next], tolerances);
    if (!m_lastComparison.fits || anotherStrokeFitsBetter(shape, m_lastComparison.score))
        return miss(verdict);

    learnPlacement(strokeShape(written), m_next);
    verdict.kind = StrokeVerdict::Accepted;
    ++m_next;
    m_missesOnNext = 0;
    m_finished = m_next == strokeCount();
    verdict.finished = m_finished;
    return verdict;
}

bool CharacterWriting::anotherStrokeFitsBetter(const StrokeShape &written, qreal expectedScore) const
{
    const StrokeTolerances tolerances = StrokeTolerances::loose();
    for (int other = m_next + 1; other < strokeCount(); ++other) {
        const StrokeComparison comparison = compareShapes(written, m_medians[other], tolerances);
        if (comparison.fits && comparison.score < expectedScore * kOutOfOrderMargin)
            return true;
    }
    return false;
}

StrokeVerdict CharacterWriting::miss(StrokeVerdict verdict)
{
    verdict.kind = StrokeVerdict::Missed;
    ++m_misses;
    verdict.missesOnStroke = ++m_missesOnNext;
    // The outline is shown again at every later miss on the same stroke,
    // but counts as a further hint only after as many misses again.
    verdict.showHint = m_missesOnNext >= kMissesBeforeHint;
    if (m_missesOnNext % kMissesBeforeHint == 0 && ++m_hints >= kHintsBeforeWrong)
        m_finished = true;
    verdict.finished = m_finished;
    return verdict;
}

// The written points are paired with the median's, both resampled evenly,
// so that each accepted stroke weighs the same whatever its speed.
void CharacterWriting::learnPlacement(const StrokeShape &written, int stroke)
{
    const QPolygonF &data = m_medians[stroke].points;
    for (qsizetype i = 0; i < data.size() && i < written.points.size(); ++i) {
        m_dataPoints.append(data[i]);
        m_writtenPoints.append(written.points[i]);
    }
    QList<qreal> dataX, dataY, writtenX, writtenY;
    for (qsizetype i = 0; i < m_dataPoints.size(); ++i) {
        dataX.append(m_dataPoints[i].x());
        dataY.append(m_dataPoints[i].y());
        writtenX.append(m_writtenPoints[i].x());
        writtenY.append(m_writtenPoints[i].y());
    }
    const auto [scaleX, offsetX] = fitAxis(dataX, writtenX);
    const auto [scaleY, offsetY] = fitAxis(dataY, writtenY);
    m_scale = QPointF(scaleX, scaleY);
    m_offset = QPointF(offsetX, offsetY);
}

} // namespace bw
