#pragma once

#include <QPolygonF>

namespace bw {

// How a written stroke compares with one stroke of the data. Distances are
// in the data's box units (the box is 1024 wide); the tolerances that judge
// them are fractions of the box.
struct StrokeComparison {
    qreal startDistance = 0;
    qreal endDistance = 0;
    // Discrete Fréchet distance between the two lines, both resampled to the
    // same number of evenly spaced points: the widest gap a walk along both
    // at once must keep, so a detour or a scribble shows in full.
    qreal shapeDistance = 0;
    // Angle between the lines' overall directions (start to end), radians;
    // 0 when the data's stroke is too short to have a direction.
    qreal turn = 0;
    qreal lengthRatio = 0;   // written length / the data's length
    bool fits = false;       // within every tolerance
    qreal score = 0;         // lower is closer; ranks strokes against each other
};

// How strictly strokes are judged, as fractions of the box (angles in
// radians). The loose form applies until the writer's placement of the
// character is known from their first strokes.
struct StrokeTolerances {
    qreal endPoint = 0.20;
    qreal shape = 0.19;
    qreal maxTurn = 1.2;
    qreal minLengthRatio = 0.4;
    qreal maxLengthRatio = 2.2;

    static StrokeTolerances loose() { return {}; }
    static StrokeTolerances placed() { return {0.14, 0.13, 1.2, 0.4, 2.2}; }
};

inline constexpr int kResampledPoints = 24;

// The line as `count` points evenly spaced along its length (the first and
// last points kept). A line of one point, or of no length, repeats it.
QPolygonF resampleStroke(const QPolygonF &line, int count = kResampledPoints);

qreal strokeLength(const QPolygonF &line);

// Both lines must have points; the result is the largest of the smallest
// pairwise gaps over every order-keeping walk.
qreal discreteFrechetDistance(const QPolygonF &a, const QPolygonF &b);

// A line ready for comparison: resampled, with its length.
struct StrokeShape {
    QPolygonF points;
    qreal length = 0;
};

StrokeShape strokeShape(const QPolygonF &line);

StrokeComparison compareShapes(const StrokeShape &written, const StrokeShape &median,
                               const StrokeTolerances &tolerances = {});

// Compares a written stroke with the data's median of one stroke, both in
// box units.
StrokeComparison compareStroke(const QPolygonF &written, const QPolygonF &median,
                               const StrokeTolerances &tolerances = {});

} // namespace bw
