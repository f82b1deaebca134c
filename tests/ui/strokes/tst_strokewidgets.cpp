// The widgets that show and take strokes: the writing pad with the mouse, a
// pen and a finger, the stroke-order view and dialog, and the label that
// draws its character from outlines.

#include "strokes/StrokeLibrary.h"
#include "strokes/StrokeMatcher.h"
#include "ui/strokes/OutlineCharacterLabel.h"
#include "ui/strokes/StrokeOrderDialog.h"
#include "ui/strokes/StrokeOrderView.h"
#include "ui/strokes/WritingPad.h"

#include <QLabel>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>

using namespace bw;

namespace {

// One library is shared by all tests, built on first use and kept for the whole run.
const StrokeLibrary &library()
{
    static const StrokeLibrary strokes;
    return strokes;
}

CharacterStrokes character(const QString &text)
{
    // Expects the library to hold the text, because the result of find is dereferenced as it is.
    return *library().find(text);
}

enum class Input { Mouse, Tablet, Touch };

// Writes one line on the pad with the given input, point by point.
void write(WritingPad &pad, const QPolygonF &line, Input input)
{
    // The touch screen and the stylus are made once and reused for every stroke, so all touches
    // come from one registered device. The stylus reports both position and pressure.
    static QPointingDevice *touchScreen = QTest::createTouchDevice();
    static QPointingDevice stylus(QStringLiteral("test stylus"), 99, QInputDevice::DeviceType::Stylus,
                                  QPointingDevice::PointerType::Pen,
                                  QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                                  1, 3);
    // The first point presses, every later one moves, and the last also releases. A one-point line
    // is therefore a press and a release at the same place.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QPointF at = line[i];
        const bool first = i == 0;
        const bool last = i == line.size() - 1;
        switch (input) {
        case Input::Mouse: {
            const QEvent::Type type = first ? QEvent::MouseButtonPress : QEvent::MouseMove;
            // Press and move both carry the left button as held, as during a drag; only the
            // release below clears it.
            QMouseEvent event(type, at, pad.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&pad, &event);
            if (last) {
                QMouseEvent release(QEvent::MouseButtonRelease, at, pad.mapToGlobal(at), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(&pad, &release);
            }
            break;
        }
        case Input::Tablet: {
            const QEvent::Type type = first ? QEvent::TabletPress : QEvent::TabletMove;
            // Press and move carry a pressure of 0.6, while the release below carries 0.
            QTabletEvent event(type, &stylus, at, pad.mapToGlobal(at), 0.6, 0, 0, 0, 0, 0,
                               Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
            QCoreApplication::sendEvent(&pad, &event);
            if (last) {
                QTabletEvent release(QEvent::TabletRelease, &stylus, at, pad.mapToGlobal(at), 0, 0, 0, 0,
                                     0, 0, Qt::NoModifier, Qt::LeftButton, Qt::NoButton);
                QCoreApplication::sendEvent(&pad, &release);
            }
            break;
        }
        case Input::Touch: {
            // Touch points are whole pixels, so any fraction is rounded away here.
            const QPoint point = at.toPoint();
            if (first)
                QTest::touchEvent(&pad, touchScreen).press(0, point, &pad);
            else
                QTest::touchEvent(&pad, touchScreen).move(0, point, &pad);
            if (last)
                QTest::touchEvent(&pad, touchScreen).release(0, point, &pad);
            break;
        }
        }
    }
}

// A stroke's median on the pad, in widget coordinates, point by point.
QPolygonF onPad(const WritingPad &pad, const QPolygonF &median)
{
    // Maps each point of a median from the character's own coordinates into the widget through the
    // pad's toWidget.
    QPolygonF line;
    for (const QPointF &point : median)
        line.append(pad.toWidget(point));
    return line;
}

} // namespace

class TestStrokeWidgets : public QObject {
    Q_OBJECT

private slots:
    void everyInputWritesTheSameStrokes_data();
    void everyInputWritesTheSameStrokes();
    void aMissedStrokeIsCountedAndHinted();
    void aMovingPenRepaintsLittle();
    void strokeOrderPlaysAndSteps();
    void strokeOrderDialogCountsStrokes();
    void labelDrawsOutlinesWhereTheDataHasThem();
};

// Each row writes the same character through a different input, so the verdicts must not depend on
// the device.
void TestStrokeWidgets::everyInputWritesTheSameStrokes_data()
{
    QTest::addColumn<int>("input");
    QTest::newRow("mouse") << int(Input::Mouse);
    QTest::newRow("tablet") << int(Input::Tablet);
    QTest::newRow("touch") << int(Input::Touch);
}

// 木, written along its medians, whole-pixel points as every device gives.
void TestStrokeWidgets::everyInputWritesTheSameStrokes()
{
    QFETCH(int, input);
    WritingPad pad;
    pad.resize(360, 360);
    pad.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pad));
    const CharacterStrokes wood = character(QStringLiteral("木"));
    pad.setCharacter(wood);
    QSignalSpy finished(&pad, &WritingPad::characterFinished);
    QList<int> accepted;
    // Keeps only the stroke indexes of accepted verdicts, in the order the pad judged them.
    connect(&pad, &WritingPad::strokeJudged, &pad, [&accepted](const StrokeVerdict &verdict) {
        if (verdict.kind == StrokeVerdict::Accepted)
            accepted.append(verdict.stroke);
    });
    for (const QPolygonF &median : wood.medians) {
        QPolygonF line;
        // Each median is resampled to 30 points before mapping, then rounded to whole pixels as a
        // real device would report it.
        for (const QPointF &point : onPad(pad, resampleStroke(median, 30)))
            line.append(point.toPoint());
        write(pad, line, Input(input));
        // Releasing ends the live stroke, so nothing is left in progress between strokes.
        QVERIFY(pad.liveStroke().isEmpty());
    }
    // 木 has four strokes, all accepted in order. One finished signal and no miss give
    // RightFirstTime.
    QCOMPARE(accepted, QList<int>({0, 1, 2, 3}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(pad.writing().outcome(), WritingOutcome::RightFirstTime);
}

void TestStrokeWidgets::aMissedStrokeIsCountedAndHinted()
{
    WritingPad pad;
    pad.resize(320, 320);
    pad.setCharacter(character(QStringLiteral("十")));
    QList<StrokeVerdict> verdicts;
    connect(&pad, &WritingPad::strokeJudged, &pad,
            [&verdicts](const StrokeVerdict &verdict) { verdicts.append(verdict); });
    // The vertical stroke first: out of order, three times.
    const QPolygonF vertical = onPad(pad, character(QStringLiteral("十")).medians[1]);
    for (int i = 0; i < 3; ++i)
        write(pad, vertical, Input::Mouse);
    QCOMPARE(verdicts.size(), 3);
    // Each wrong stroke is judged Missed. The hint stays off on the second miss and comes on by
    // the third.
    QCOMPARE(verdicts[0].kind, StrokeVerdict::Missed);
    QVERIFY(!verdicts[1].showHint);
    QVERIFY(verdicts[2].showHint);
    QCOMPARE(pad.writing().misses(), 3);
    // Misses are counted but never advance the pad, which still waits for stroke 0.
    QCOMPARE(pad.writing().nextStroke(), 0);
    // Giving up ends the character as wrong.
    QSignalSpy finished(&pad, &WritingPad::characterFinished);
    // giveUp finishes the character at once, with the Wrong outcome.
    pad.giveUp();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<WritingOutcome>(), WritingOutcome::Wrong);
}

void TestStrokeWidgets::aMovingPenRepaintsLittle()
{
    WritingPad pad;
    pad.resize(400, 400);
    pad.setCharacter(character(QStringLiteral("一")));
    // A first stroke is written and released here, so the press below starts a second one.
    write(pad, QPolygonF({QPointF(100, 200), QPointF(104, 201)}), Input::Mouse);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 200), QPointF(100, 200), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pad, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(106, 202), QPointF(106, 202), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pad, &move);
    const QRect area = pad.lastUpdateArea();
    QVERIFY(area.contains(QPoint(100, 200)) && area.contains(QPoint(106, 202)));
    // The repainted rectangle must cover both points yet stay under a hundredth of the pad. That
    // is 400*400/100 = 1600 square pixels, for example 40x40. On failure its width is printed.
    QVERIFY2(area.width() * area.height() < 400 * 400 / 100, qPrintable(QString::number(area.width())));
}

void TestStrokeWidgets::strokeOrderPlaysAndSteps()
{
    StrokeOrderView view;
    view.setCharacter(character(QStringLiteral("春")));
    QCOMPARE(view.shownStrokes(), 9); // the whole character until played
    // The speed is raised before playing so that the whole run ends within the ten-second wait
    // below.
    view.setSpeed(8);
    QSignalSpy progress(&view, &StrokeOrderView::progressChanged);
    view.play();
    // Playing restarts from an empty view rather than from the strokes already shown.
    QCOMPARE(view.shownStrokes(), 0);
    QVERIFY(view.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!view.isPlaying(), 10000);
    QCOMPARE(view.shownStrokes(), 9);
    // The last progress signal carries the final count, 9.
    QCOMPARE(progress.last().first().toInt(), 9);

    // Home empties the view, Right adds one stroke and Left removes one. Two Lefts from 1 still
    // end at 0, so stepping back stops at zero.
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.shownStrokes(), 0);
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.shownStrokes(), 2);
    QTest::keyClick(&view, Qt::Key_Left);
    QCOMPARE(view.shownStrokes(), 1);
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    QCOMPARE(view.shownStrokes(), 0);
}

void TestStrokeWidgets::strokeOrderDialogCountsStrokes()
{
    StrokeOrderDialog dialog(character(QStringLiteral("春")));
    // The title and the progress label name the character and its 9 strokes.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("笔顺 · 春"));
    QLabel *progress = dialog.findChild<QLabel *>(QStringLiteral("strokeProgress"));
    QCOMPARE(progress->text(), QStringLiteral("共 9 画"));
    // Playback is stopped first so it cannot change the count while the keys step it. After Home
    // and three Rights, the label adds the current stroke, 3.
    dialog.view()->stop();
    QTest::keyClick(dialog.view(), Qt::Key_Home);
    QTest::keyClick(dialog.view(), Qt::Key_Right);
    QTest::keyClick(dialog.view(), Qt::Key_Right);
    QTest::keyClick(dialog.view(), Qt::Key_Right);
    QCOMPARE(progress->text(), QStringLiteral("共 9 画 · 第 3 画"));
}

void TestStrokeWidgets::labelDrawsOutlinesWhereTheDataHasThem()
{
    OutlineCharacterLabel label(&library());
    // A 120-pixel font in a 160-pixel square leaves room for the glyph, and centring puts its
    // middle row at the label's middle.
    label.setStyleSheet(QStringLiteral("font-size:120px;"));
    label.setAlignment(Qt::AlignCenter);
    label.resize(160, 160);
    label.setText(QStringLiteral("一"));
    QVERIFY(label.drawsOutlines());
    // 一 lies across the middle: ink there, none at the top.
    const QImage image = label.grab().toImage();
    // A row counts as inked when any pixel in it has a gray value below 100.
    auto inked = [&image](int y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 100)
                return true;
        }
        return false;
    };
    // Rows 4 pixels above and below the middle are tried too, since the stroke may miss the exact
    // centre row.
    QVERIFY(inked(image.height() / 2) || inked(image.height() / 2 + 4) || inked(image.height() / 2 - 4));
    QVERIFY(!inked(10));
    // A Latin letter, a two-character text and empty text each turn outlines off again after 一
    // turned them on.
    for (const QString &text : {QStringLiteral("A"), QStringLiteral("春天"), QString()}) {
        label.setText(text);
        QVERIFY(!label.drawsOutlines());
    }
    // Without a library no text is drawn from outlines, not even 春.
    OutlineCharacterLabel withoutLibrary(nullptr);
    withoutLibrary.setText(QStringLiteral("春"));
    QVERIFY(!withoutLibrary.drawsOutlines());
}

QTEST_MAIN(TestStrokeWidgets)
#include "tst_strokewidgets.moc"
