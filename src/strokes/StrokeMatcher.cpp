/*
 * Compares a written stroke with a stroke from the data, after resampling both to the same number
 * of evenly spaced points. It measures the gaps at the two ends, the discrete Fréchet distance,
 * the turn between overall directions and the length ratio. compareShapes checks these against
 * tolerances given as fractions of the box, giving a fits verdict and a score for ranking.
 * strokeShape does the resampling up front, so one prepared shape can be compared with many.
 */
#include "StrokeMatcher.h"

#include "strokes/CharacterStrokes.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bw {

namespace {

// Below this length (a fraction of the box) a stroke's direction from start
// to end is too unsteady to judge; its shape and end points still count.
constexpr qreal kMinDirectionLength = 0.04;

qreal distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

qreal angleBetween(const QPointF &a, const QPointF &b)
{
    // A zero-length vector on either side counts as no turn at all, for example a written stroke
    // that ends where it began.
    const qreal lengths = std::hypot(a.x(), a.y()) * std::hypot(b.x(), b.y());
    if (lengths <= 0)
        return 0;
    const qreal cosine = (a.x() * b.x() + a.y() * b.y()) / lengths;
    // Rounding can push the cosine just past ±1, where acos would return NaN.
    return std::acos(std::clamp(cosine, qreal(-1), qreal(1)));
}

} // namespace

qreal strokeLength(const QPolygonF &line)
{
    qreal length = 0;
    for (qsizetype i = 1; i < line.size(); ++i)
        length += distance(line[i - 1], line[i]);
    return length;
}

QPolygonF resampleStroke(const QPolygonF &line, int count)
{
    QPolygonF result;
    if (line.isEmpty() || count < 1)
        return result;
    result.reserve(count);
    const qreal length = strokeLength(line);
    // With no length, or one point asked for, every output point is the line's first point.
    if (length <= 0 || count == 1) {
        result.fill(line.first(), count);
        return result;
    }
    const qreal step = length / (count - 1);
    result.append(line.first());
    qreal covered = 0;     // length of the line up to segment i's start
    qsizetype i = 1;
    for (int n = 1; n < count - 1; ++n) {
        const qreal wanted = n * step;
        // The segment index only moves forward, because wanted grows with n. It stops at the last
        // segment, so i stays a valid index even when rounding leaves wanted beyond the end.
        while (i < line.size() - 1 && covered + distance(line[i - 1], line[i]) < wanted) {
            covered += distance(line[i - 1], line[i]);
            ++i;
        }
        const qreal segment = distance(line[i - 1], line[i]);
        // The clamp keeps the point on the segment when rounding overshoots. A zero-length segment
        // gives its start point.
        const qreal t = segment > 0 ? std::clamp((wanted - covered) / segment, qreal(0), qreal(1)) : 0;
        result.append(line[i - 1] + (line[i] - line[i - 1]) * t);
    }
    // The last point is copied exactly rather than reached by summing steps.
    result.append(line.last());
    return result;
}

qreal discreteFrechetDistance(const QPolygonF &a, const QPolygonF &b)
{
    // An empty line on either side gives 0 rather than a distance.
    if (a.isEmpty() || b.isEmpty())
        return 0;
    // Two rows of the coupling table, used in turn.
    const qsizetype columns = b.size();
    // Only two rows of the table are kept, so memory grows with b's size alone, not with a × b.
    std::vector<qreal> rows(2 * columns);
    qreal *previous = rows.data();
    qreal *current = rows.data() + columns;
    for (qsizetype i = 0; i < a.size(); ++i) {
        for (qsizetype j = 0; j < columns; ++j) {
            const qreal gap = distance(a[i], b[j]);
            qreal reach;
            // Each cell is the larger of its own gap and the cheapest way in: from the left on the
            // first row, from above in the first column, and from the best of three neighbours
            // elsewhere.
            if (i == 0 && j == 0)
                reach = gap;
            else if (i == 0)
                reach = current[j - 1];
            else if (j == 0)
                reach = previous[0];
            else
                reach = std::min({previous[j], previous[j - 1], current[j - 1]});
            current[j] = std::max(reach, gap);
        }
        // After the swap, previous holds the row just filled, which is why the answer is read from
        // previous.
        std::swap(previous, current);
    }
    return previous[columns - 1];
}

// The length is taken from the resampled line: a shaky hand or a noisy
// input device adds length to the raw line that the stroke does not have.
StrokeShape strokeShape(const QPolygonF &line)
{
    QPolygonF points = resampleStroke(line);
    const qreal length = strokeLength(points);
    return StrokeShape{std::move(points), length};
}

StrokeComparison compareShapes(const StrokeShape &written, const StrokeShape &median,
                               const StrokeTolerances &tolerances)
{
    StrokeComparison result;
    if (written.points.isEmpty() || median.points.isEmpty())
        return result;
    const qreal box = CharacterStrokes::kBoxSize;
    result.startDistance = distance(written.points.first(), median.points.first());
    result.endDistance = distance(written.points.last(), median.points.last());
    result.shapeDistance = discreteFrechetDistance(written.points, median.points);
    const QPointF medianChord = median.points.last() - median.points.first();
    // With the 1024 box the data's stroke needs a chord of at least 40.96 units. A shorter one
    // leaves turn at 0, so the turn test always passes.
    if (std::hypot(medianChord.x(), medianChord.y()) >= kMinDirectionLength * box)
        result.turn = angleBetween(written.points.last() - written.points.first(), medianChord);
    // A data stroke of no length gives a ratio of 1, which passes the length bounds of both
    // tolerance sets.
    result.lengthRatio = median.length > 0 ? written.length / median.length : 1;

    // For example, the loose end-point tolerance allows 0.20 × 1024 = 204.8 units at each end, and
    // the placed one allows 143.36.
    result.fits = result.startDistance <= tolerances.endPoint * box
        && result.endDistance <= tolerances.endPoint * box
        && result.shapeDistance <= tolerances.shape * box && result.turn <= tolerances.maxTurn
        && result.lengthRatio >= tolerances.minLengthRatio
        && result.lengthRatio <= tolerances.maxLengthRatio;
    // The score ignores the tolerances, so strokes that do not fit can still be ranked by
    // closeness.
    result.score = result.shapeDistance + (result.startDistance + result.endDistance) / 2;
    return result;
}

StrokeComparison compareStroke(const QPolygonF &written, const QPolygonF &median,
                               const StrokeTolerances &tolerances)
{
    return compareShapes(strokeShape(written), strokeShape(median), tolerances);
}

} // namespace bw
