#pragma once

// Strokes as a person would write them, made from the data's own medians:
// the character placed a little larger or smaller, slanted and shifted, each
// stroke wobbling, over- or undershooting its ends, with points at uneven
// speed and a little noise; and scribbles. Seeded, so a run is repeatable.
// Used by the matcher's tests (a few characters) and its benchmark (the
// acceptance rate over 300 common characters).

#include "strokes/CharacterStrokes.h"
#include "strokes/CharacterWriting.h"

#include <QPolygonF>
#include <QString>
#include <QTransform>

#include <random>

namespace bw::test {

// The 300 most frequent characters of jieba's dictionary (by the summed
// frequencies of the words that hold them).
QString commonCharacters();

class StrokeSamples {
public:
    explicit StrokeSamples(quint32 seed) : m_random(seed) {}

    // How one writer places a whole character: scale per axis 0.85–1.15,
    // slant up to ±0.12, shift up to ±50 units, about the box's centre.
    QTransform placement();
    // The median as written under the placement.
    QPolygonF written(const QPolygonF &median, const QTransform &placement);
    // A zigzag of 4 to 9 segments somewhere in the box.
    QPolygonF scribble();

    qreal uniform(qreal low, qreal high);
    int below(int count);

private:
    std::mt19937 m_random;
};

// Tallies of the matcher on one character: right strokes (each written once
// under one placement, the expected one each time) and wrong ones, each tried
// on a copy of the writing at the stroke where it is wrong.
struct MatchTally {
    int rightTried = 0;
    int rightAccepted = 0;
    int wrongTried = 0;
    int wrongRefused = 0;
    QStringList failures; // "春 3 reversed" and the like, for messages
};

// Writes every stroke of `strokes` once as it should be, and at each stroke
// a reversed stroke, a stroke of `other`, the next stroke (out of order) and
// a scribble, which must all be refused.
void tallyCharacter(const CharacterStrokes &strokes, const CharacterStrokes &other,
                    StrokeSamples &samples, MatchTally &tally);

} // namespace bw::test
