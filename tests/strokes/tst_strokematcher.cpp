// The stroke matcher: the distances it is built on, strokes as people write
// them accepted and wrong ones refused, and how a character is graded.

#include "StrokeSamples.h"

#include "strokes/CharacterWriting.h"
#include "strokes/StrokeLibrary.h"
#include "strokes/StrokeMatcher.h"

#include <QTest>

using namespace bw;
using namespace bw::test;

namespace {

const StrokeLibrary &library()
{
    // One library for the whole test process, built on first use and shared by every slot.
    static const StrokeLibrary strokes;
    return strokes;
}

CharacterStrokes character(const QString &text)
{
    // Dereferences without a check, so callers pass only characters held in the data.
    return *library().find(text);
}

// A line well away from every stroke of 十.
QPolygonF offTheCharacter()
{
    return QPolygonF({QPointF(40, 40), QPointF(200, 60)});
}

} // namespace

class TestStrokeMatcher : public QObject {
    Q_OBJECT

private slots:
    void frechetDistance_data();
    void frechetDistance();
    void resamplingKeepsEndsAndSpacing();
    void writtenStrokesAreJudged_data();
    void writtenStrokesAreJudged();
    void grading_data();
    void grading();
    void tapsAreIgnored();
};

void TestStrokeMatcher::frechetDistance_data()
{
    QTest::addColumn<QPolygonF>("a");
    QTest::addColumn<QPolygonF>("b");
    QTest::addColumn<qreal>("expected");
    const QPolygonF line({QPointF(0, 0), QPointF(100, 0), QPointF(200, 0)});
    QTest::newRow("same line") << line << line << 0.0;
    QTest::newRow("shifted by 30") << line << line.translated(0, 30) << 30.0;
    // Start must pair with start, so the first points (0, 0) and (200, 0) are already 200 apart,
    // even though the paths cover the same ground.
    QTest::newRow("reversed: the ends must meet") << line
        << QPolygonF({QPointF(200, 0), QPointF(100, 0), QPointF(0, 0)}) << 200.0;
    // Only the middle points differ, (100, 0) against (100, 80), so the coupling's largest gap is
    // 80.
    QTest::newRow("detour of 80") << line
        << QPolygonF({QPointF(0, 0), QPointF(100, 80), QPointF(200, 0)}) << 80.0;
}

void TestStrokeMatcher::frechetDistance()
{
    QFETCH(QPolygonF, a);
    QFETCH(QPolygonF, b);
    QFETCH(qreal, expected);
    // Both argument orders must give the same value.
    QCOMPARE(discreteFrechetDistance(a, b), expected);
    QCOMPARE(discreteFrechetDistance(b, a), expected);
}

void TestStrokeMatcher::resamplingKeepsEndsAndSpacing()
{
    // Uneven input: one long and three short segments.
    const QPolygonF line({QPointF(0, 0), QPointF(90, 0), QPointF(93, 0), QPointF(96, 0), QPointF(99, 0)});
    // The path is 99 units long, so 12 points leave 11 gaps of 9 units each, whatever the input's
    // spacing.
    const QPolygonF even = resampleStroke(line, 12);
    QCOMPARE(even.size(), 12);
    QCOMPARE(even.first(), line.first());
    QCOMPARE(even.last(), line.last());
    for (int i = 1; i < even.size(); ++i)
        QVERIFY(qAbs(even[i].x() - even[i - 1].x() - 9) < 1e-9);
    // A single point has no length; it is repeated to fill the requested count.
    QCOMPARE(resampleStroke(QPolygonF({QPointF(5, 5)}), 3), QPolygonF(3, QPointF(5, 5)));
}

// Every stroke of a few characters, written as a person would (placed,
// slanted, wobbling, at uneven speed), is accepted; at every stroke the
// reversed stroke, a stroke of another character, the next stroke and a
// scribble are refused. The benchmark measures the same over 300 characters.
void TestStrokeMatcher::writtenStrokesAreJudged_data()
{
    QTest::addColumn<QString>("characters");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("few strokes") << QStringLiteral("一十口人乙") << 1u;
    QTest::newRow("dots and hooks") << QStringLiteral("心永冰我必") << 2u;
    QTest::newRow("many strokes") << QStringLiteral("赢警戴") << 3u;
    QTest::newRow("the sample book's") << QStringLiteral("春雨草绿桃") << 4u;
}

void TestStrokeMatcher::writtenStrokesAreJudged()
{
    QFETCH(QString, characters);
    QFETCH(quint32, seed);
    // A fixed seed gives the same placements, wobbles and scribbles on every run, so failures can
    // be reproduced.
    StrokeSamples samples(seed);
    MatchTally tally;
    // Each character is paired with the next one as the source of wrong strokes, wrapping round,
    // so in "一十口人乙" the last character takes its wrong stroke from 一.
    for (int i = 0; i < characters.size(); ++i)
        tallyCharacter(character(characters.mid(i, 1)),
                       character(characters.mid((i + 1) % characters.size(), 1)), samples, tally);
    const QString failures = tally.failures.join(QStringLiteral(", "));
    // Allows up to 5% misjudged strokes each way; the failure list goes into the message.
    QVERIFY2(tally.rightAccepted >= tally.rightTried * 0.95, qPrintable(failures));
    QVERIFY2(tally.wrongRefused >= tally.wrongTried * 0.95, qPrintable(failures));
}

void TestStrokeMatcher::grading_data()
{
    // Strokes of 十 written in turn: "h" its first stroke, "v" its second,
    // "x" a stroke far away from both.
    QTest::addColumn<QString>("strokes");
    // The misses are counted per stroke: in "xxxhxxxv" the count starts again after h is accepted,
    // and the second hint ends the writing as Wrong, so the final v is Ignored.
    QTest::addColumn<QString>("verdicts"); // A accepted, M missed, H missed with the hint
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("outcome");
    QTest::newRow("right first time") << "hv" << "AA" << true << int(WritingOutcome::RightFirstTime);
    QTest::newRow("a slip") << "hxv" << "AMA" << true << int(WritingOutcome::RightWithHints);
    QTest::newRow("out of order") << "vhv" << "MAA" << true << int(WritingOutcome::RightWithHints);
    QTest::newRow("hint after three misses") << "xxxhv" << "MMHAA" << true
                                             << int(WritingOutcome::RightWithHints);
    QTest::newRow("hint shown again") << "xxxxh" << "MMHHA" << false
                                      << int(WritingOutcome::RightWithHints);
    QTest::newRow("second hint: wrong") << "xxxhxxxv" << "MMHAMMHx" << true
                                        << int(WritingOutcome::Wrong);
    // On the sixth miss of one stroke the writing finishes as Wrong, and the h that follows is
    // Ignored.
    QTest::newRow("six misses on one stroke: wrong") << "xxxxxxh" << "MMHHHHx" << true
                                                     << int(WritingOutcome::Wrong);
}

void TestStrokeMatcher::grading()
{
    QFETCH(QString, strokes);
    QFETCH(QString, verdicts);
    QFETCH(bool, finished);
    QFETCH(int, outcome);
    const CharacterStrokes ten = character(QStringLiteral("十"));
    CharacterWriting writing(ten);
    for (int i = 0; i < strokes.size(); ++i) {
        const QPolygonF stroke = strokes[i] == u'h' ? ten.medians[0]
            : strokes[i] == u'v'                    ? ten.medians[1]
                                                    : offTheCharacter();
        const StrokeVerdict verdict = writing.addStroke(stroke);
        // A miss is marked H when the verdict asks for the hint to be shown, and M otherwise.
        const QChar got = verdict.kind == StrokeVerdict::Accepted ? u'A'
            : verdict.kind == StrokeVerdict::Ignored               ? u'x'
            : verdict.showHint                                     ? u'H'
                                                                   : u'M';
        QCOMPARE(got, verdicts[i]);
    }
    QCOMPARE(writing.isFinished(), finished);
    QCOMPARE(int(writing.outcome()), outcome);
}

void TestStrokeMatcher::tapsAreIgnored()
{
    CharacterWriting writing(character(QStringLiteral("十")));
    // A movement of a few units counts as a tap: it is Ignored and adds no miss.
    QCOMPARE(writing.addStroke(QPolygonF({QPointF(500, 500), QPointF(505, 502)})).kind,
             StrokeVerdict::Ignored);
    QCOMPARE(writing.misses(), 0);
    // Giving up finishes the writing as Wrong, and from then on even a correct stroke is Ignored.
    writing.giveUp();
    QVERIFY(writing.isFinished());
    QCOMPARE(writing.outcome(), WritingOutcome::Wrong);
    QCOMPARE(writing.addStroke(character(QStringLiteral("十")).medians[0]).kind, StrokeVerdict::Ignored);
}

QTEST_GUILESS_MAIN(TestStrokeMatcher)
#include "tst_strokematcher.moc"
