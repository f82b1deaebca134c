#pragma once

#include "strokes/CharacterStrokes.h"
#include "strokes/StrokeMatcher.h"

#include <QList>
#include <QMetaType>
#include <QPolygonF>

namespace bw {

// How a character written stroke by stroke came out.
enum class WritingOutcome {
    RightFirstTime, // every stroke right at the first try
    RightWithHints, // finished after misses (at most one outline hint)
    Wrong,          // given up, or the outline hint needed twice
};

// What became of one written stroke.
struct StrokeVerdict {
    enum Kind {
        Accepted, // the expected stroke, in order
        Missed,   // not the expected stroke (wrong shape, place, direction or order)
        Ignored,  // too short to be a stroke (a tap), or the character is finished
    };
    Kind kind = Ignored;
    int stroke = -1;        // the expected stroke's index when the stroke came
    int missesOnStroke = 0; // misses on that stroke so far
    bool showHint = false;  // this miss calls for the stroke's outline as a hint
    bool finished = false;  // the character is complete (or judged wrong)
};

// The writing of one character: each written stroke is compared with the
// next stroke of the data and with the strokes after it, so that a stroke
// written out of order is a miss. Three misses on one stroke call for its
// outline as a hint (shown again at every later miss on it); three more
// misses on it, or three on another stroke, are a second hint, and a second
// hint makes the character wrong.
//
// Written strokes come in the data's box units. Where the writer puts the
// character (smaller, off-centre) is learnt from the strokes accepted so
// far, and the later strokes are judged more strictly within it.
class CharacterWriting {
public:
    static constexpr int kMissesBeforeHint = 3;
    static constexpr int kHintsBeforeWrong = 2;

    explicit CharacterWriting(CharacterStrokes strokes = {});

    StrokeVerdict addStroke(const QPolygonF &written);
    // Ends the character as wrong (the writer asked for the answer).
    void giveUp();

    const CharacterStrokes &strokes() const { return m_strokes; }
    int strokeCount() const { return m_strokes.strokeCount(); }
    int nextStroke() const { return m_next; }
    bool isFinished() const { return m_finished; }
    WritingOutcome outcome() const;
    int misses() const { return m_misses; }
    int hints() const { return m_hints; }

    // The comparison the last written stroke got with the expected stroke.
    const StrokeComparison &lastComparison() const { return m_lastComparison; }

private:
    QPolygonF toDataBox(const QPolygonF &written) const;
    bool anotherStrokeFitsBetter(const StrokeShape &written, qreal expectedScore) const;
    void learnPlacement(const StrokeShape &written, int stroke);
    StrokeVerdict miss(StrokeVerdict verdict);

    CharacterStrokes m_strokes;
    QList<StrokeShape> m_medians;
    int m_next = 0;
    int m_missesOnNext = 0;
    int m_misses = 0;
    int m_hints = 0;
    bool m_finished = false;
    bool m_gaveUp = false;
    // Pairs of (data point, written point) of the accepted strokes, and the
    // placement fitted to them: written = scale * data + offset, per axis.
    QPolygonF m_dataPoints;
    QPolygonF m_writtenPoints;
    QPointF m_scale{1, 1};
    QPointF m_offset{0, 0};
    StrokeComparison m_lastComparison;
};

} // namespace bw

Q_DECLARE_METATYPE(bw::WritingOutcome)
Q_DECLARE_METATYPE(bw::StrokeVerdict)
