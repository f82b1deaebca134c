/*
 * Generates imitation handwriting for stroke-matching tests and counts how CharacterWriting judges
 * it. Every draw comes from the StrokeSamples random engine: placement() makes one random shift,
 * shear and scale per character, written() turns a median into a noisy pen path under that
 * placement, and scribble() draws a random zig-zag. tallyCharacter walks a character's strokes in
 * order, offering each wrong candidate to a copy of the writing and the right stroke to the real
 * one. Refused wrong strokes therefore never move progress, and a MatchTally collects counts and
 * failure descriptions.
 */
#include "StrokeSamples.h"

#include "strokes/StrokeMatcher.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bw::test {

QString commonCharacters()
{
    return QStringLiteral(
        "一是人了不在有大中国和为这上他个地年来我会以到时要出的生学说道民家子也成行下们于后就发自之对"
        "得主长可过天作分方用多你着部能市等业全里工公经本都而高政法面门动日进区事代那去心小同北定开产"
        "前其军还然起种所如现理机体表力好外与文当两实重新三么只山水关明从化平建又制南内西没此将员名手"
        "最东头者月间无安看见各城十相但已些正口通想度加第她合院物性战由位常点海意场武使次二向治因立数"
        "样身情入原问把路被并利石老教万知级量任江及应省资委务元美特期世湖回系比气汉总展电科金先声提品"
        "设或义王社很统处四首共马形己儿司太目基领队直计别女权话少流命至报米给打变果书清活几州华解议更"
        "称程今决张导术府才保交放管结师便走达族反再题色五");
}

qreal StrokeSamples::uniform(qreal low, qreal high)
{
    return std::uniform_real_distribution<qreal>(low, high)(m_random);
}

// Returns 0 to count - 1 inclusive, so count must be at least 1.
int StrokeSamples::below(int count)
{
    return std::uniform_int_distribution<int>(0, count - 1)(m_random);
}

// QTransform applies these calls to points in reverse order: move the box centre to the origin,
// scale each axis by 0.85 to 1.15, shear, then move back with an offset of up to 50 per axis.
QTransform StrokeSamples::placement()
{
    const qreal centre = CharacterStrokes::kBoxSize / 2;
    QTransform transform;
    transform.translate(centre + uniform(-50, 50), centre + uniform(-50, 50));
    transform.shear(uniform(-0.12, 0.12), 0);
    transform.scale(uniform(0.85, 1.15), uniform(0.85, 1.15));
    transform.translate(-centre, -centre);
    return transform;
}

QPolygonF StrokeSamples::written(const QPolygonF &median, const QTransform &placement)
{
    // A fine line along the median, its ends moved by up to 8 % of its
    // length, and a sideways wobble of up to 12 units.
    const QPolygonF fine = resampleStroke(median, 64);
    const qreal length = strokeLength(fine);
    const qreal startSlip = uniform(-0.08, 0.08) * length;
    const qreal endSlip = uniform(-0.08, 0.08) * length;
    const qreal wobble = uniform(0, 12);
    const qreal waves = uniform(0.5, 2.0);
    const qreal phase = uniform(0, 2 * std::numbers::pi);

    // Uneven speed: more points where the pen is slow (at the ends).
    const int count = 8 + below(50);
    std::normal_distribution<qreal> noise(0, 3);
    QPolygonF result;
    for (int n = 0; n < count; ++n) {
        const qreal u = qreal(n) / (count - 1);
        // The warp's slope, 1 - a cos(2πu), is smallest near u = 0 and u = 1, so points crowd at
        // the ends; for example u = 0.25 with a = 0.1 gives t ≈ 0.234. The factor a is drawn anew
        // for each point.
        const qreal t = u - uniform(0.05, 0.15) * std::sin(2 * std::numbers::pi * u) / (2 * std::numbers::pi);
        const qreal position = std::clamp(t, qreal(0), qreal(1)) * (fine.size() - 1);
        // Capping the index at size - 2 keeps index + 1 in range: t = 1 gives position 63, index
        // 62, fraction 1, hence the last fine point.
        const int index = std::min(int(position), int(fine.size()) - 2);
        const QPointF along = fine[index] + (fine[index + 1] - fine[index]) * (position - index);
        const QPointF direction = fine[index + 1] - fine[index];
        const qreal step = std::hypot(direction.x(), direction.y());
        // A zero-length segment falls back to the x direction, so the division never sees zero.
        const QPointF unit = step > 0 ? direction / step : QPointF(1, 0);
        const QPointF normal(-unit.y(), unit.x());
        // The slip shifts along the stroke, fully at t = 0 by -startSlip and fading to nothing at
        // t = 0.5, then growing to endSlip at t = 1; the wobble is a sine across it.
        QPointF point = along + unit * (t < 0.5 ? -startSlip * (1 - 2 * t) : endSlip * (2 * t - 1))
            + normal * wobble * std::sin(waves * std::numbers::pi * t + phase);
        // Jitter with a standard deviation of 3 on each axis is added before placement, so it is
        // scaled and sheared too.
        point += QPointF(noise(m_random), noise(m_random));
        result.append(placement.map(point));
    }
    return result;
}

QPolygonF StrokeSamples::scribble()
{
    const qreal box = CharacterStrokes::kBoxSize;
    QPolygonF line;
    // Starts inside the central 70 % of the box, then takes 4 to 9 jumps of 100 to 300 units, each
    // clamped to the box edges.
    QPointF at(uniform(0.15, 0.85) * box, uniform(0.15, 0.85) * box);
    line.append(at);
    const int segments = 4 + below(6);
    for (int n = 0; n < segments; ++n) {
        const qreal angle = uniform(0, 2 * std::numbers::pi);
        const qreal reach = uniform(100, 300);
        at = QPointF(std::clamp(at.x() + reach * std::cos(angle), 0.0, box),
                     std::clamp(at.y() + reach * std::sin(angle), 0.0, box));
        line.append(at);
    }
    return line;
}

namespace {

void expectRefused(const CharacterWriting &writing, const QPolygonF &stroke, const QString &what,
                   MatchTally &tally)
{
    // A copy, so a wrongly accepted stroke never advances the real writing.
    CharacterWriting attempt = writing;
    ++tally.wrongTried;
    if (attempt.addStroke(stroke).kind == StrokeVerdict::Accepted)
        tally.failures.append(what);
    else
        ++tally.wrongRefused;
}

} // namespace

void tallyCharacter(const CharacterStrokes &strokes, const CharacterStrokes &other,
                    StrokeSamples &samples, MatchTally &tally)
{
    const QString name = QString::fromUcs4(&strokes.character, 1);
    CharacterWriting writing(strokes);
    const QTransform placement = samples.placement();
    // Each stroke faces four wrong candidates before the right one: itself reversed, a random
    // stroke of the other character, the next stroke (skipped for the last stroke), and a
    // scribble.
    for (int i = 0; i < strokes.strokeCount(); ++i) {
        const QPolygonF &median = strokes.medians[i];
        QPolygonF reversed = median;
        std::reverse(reversed.begin(), reversed.end());
        expectRefused(writing, samples.written(reversed, placement),
                      QStringLiteral("%1 %2 reversed").arg(name).arg(i), tally);
        // The other character must have at least one stroke for below() to have a valid range.
        const int foreign = samples.below(other.strokeCount());
        expectRefused(writing, samples.written(other.medians[foreign], placement),
                      QStringLiteral("%1 %2 stroke %3 of %4").arg(name).arg(i).arg(foreign)
                          .arg(QString::fromUcs4(&other.character, 1)), tally);
        if (i + 1 < strokes.strokeCount())
            expectRefused(writing, samples.written(strokes.medians[i + 1], placement),
                          QStringLiteral("%1 %2 out of order").arg(name).arg(i), tally);
        expectRefused(writing, samples.scribble(), QStringLiteral("%1 %2 scribble").arg(name).arg(i),
                      tally);

        ++tally.rightTried;
        // An accepted right stroke advances the writing to the next one.
        if (writing.addStroke(samples.written(median, placement)).kind == StrokeVerdict::Accepted) {
            ++tally.rightAccepted;
            continue;
        }
        // A refusal is recorded with its distances, turn and length ratio. The exact placed median
        // is then added so later strokes can still be tried; if even that is refused, the rest of
        // the character is abandoned.
        const StrokeComparison &why = writing.lastComparison();
        tally.failures.append(QStringLiteral("%1 %2 refused (start %3, end %4, shape %5, turn %6, "
                                             "length %7%8)")
                                  .arg(name).arg(i).arg(why.startDistance, 0, 'f', 0)
                                  .arg(why.endDistance, 0, 'f', 0).arg(why.shapeDistance, 0, 'f', 0)
                                  .arg(why.turn, 0, 'f', 2).arg(why.lengthRatio, 0, 'f', 2)
                                  .arg(why.fits ? QStringLiteral(", another stroke fits better")
                                                : QString()));
        // Carry on with the stroke exactly as placed, so the later strokes
        // are still tried.
        if (writing.addStroke(placement.map(median)).kind != StrokeVerdict::Accepted)
            return;
    }
}

} // namespace bw::test
