// The frameless window's hit test: which part of the window a point stands
// for, and how dragging a border changes the geometry.

#include "kit/FrameHitTest.h"

#include <QTest>

using namespace Panelcraft;

// Registers FrameArea so it can be a column type in the data-driven rows.
Q_DECLARE_METATYPE(Panelcraft::FrameArea)

namespace {

// A 1000 × 700 window with a 36 px title bar and three buttons at its right.
FrameLayout window(bool maximized = false)
{
    FrameLayout frame;
    frame.windowSize = QSize(1000, 700);
    frame.maximized = maximized;
    frame.titleBar = QRect(0, 0, 1000, 36);
    // The first rect is an inserted widget at the left; the last window button ends at x 999, the
    // window's last column, so it overlaps the right border band.
    frame.titleBarButtons = {QRect(8, 4, 28, 28), QRect(896, 4, 32, 28), QRect(934, 4, 32, 28),
                             QRect(964, 4, 36, 28)};
    return frame;
}

} // namespace

class TestFrameHitTest : public QObject {
    Q_OBJECT
private slots:
    void areas_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<FrameArea>("area");
        // A point is in a band when x or y is under 8, or width − x or height − y is under 8; 995
        // and 695 give 5 on both sides, so the corner wins.
        QTest::newRow("5 px inside right and bottom") << false << QPoint(995, 695) << FrameArea::BottomRight;
        // A maximised window has no resize border, so the same point is plain client area.
        QTest::newRow("same point, maximised") << true << QPoint(995, 695) << FrameArea::Client;
        QTest::newRow("top left") << false << QPoint(3, 3) << FrameArea::TopLeft;
        // Border bands are tested before the title-bar buttons: the close button's corner still
        // resizes.
        QTest::newRow("top right, over the close button") << false << QPoint(996, 5) << FrameArea::TopRight;
        QTest::newRow("bottom left") << false << QPoint(7, 693) << FrameArea::BottomLeft;
        QTest::newRow("left") << false << QPoint(0, 300) << FrameArea::Left;
        QTest::newRow("right") << false << QPoint(993, 300) << FrameArea::Right;
        QTest::newRow("top, in the title bar") << false << QPoint(500, 7) << FrameArea::Top;
        QTest::newRow("bottom") << false << QPoint(500, 693) << FrameArea::Bottom;
        // x 8 and x 992 (1000 − 992 = 8) each sit exactly one pixel past their band.
        QTest::newRow("just inside the left band") << false << QPoint(8, 300) << FrameArea::Client;
        QTest::newRow("just inside the right band") << false << QPoint(992, 300) << FrameArea::Client;
        // This point lies on the close button but also within the right band, and the band wins.
        QTest::newRow("edge over a title-bar button") << false << QPoint(996, 20) << FrameArea::Right;
        QTest::newRow("title bar") << false << QPoint(500, 20) << FrameArea::Caption;
        // Maximised, the top row is caption rather than a top resize band.
        QTest::newRow("title bar, maximised top row") << true << QPoint(500, 2) << FrameArea::Caption;
        QTest::newRow("maximised left edge") << true << QPoint(2, 300) << FrameArea::Client;
        // Title-bar buttons and inserted widgets are client area so they keep their own clicks;
        // the rest of the title bar is caption.
        QTest::newRow("title-bar button") << false << QPoint(910, 20) << FrameArea::Client;
        QTest::newRow("inserted widget") << false << QPoint(20, 20) << FrameArea::Client;
        // The title bar covers y 0–35, so y 36 is below it.
        QTest::newRow("below the title bar") << false << QPoint(500, 36) << FrameArea::Client;
    }
    void areas()
    {
        QFETCH(bool, maximized);
        QFETCH(QPoint, pos);
        QFETCH(FrameArea, area);
        QCOMPARE(frameAreaAt(window(maximized), pos), area);
    }

    void cornersWinOnATinyWindow()
    {
        FrameLayout frame;
        frame.windowSize = QSize(12, 12);
        // On a 12 px window every point is in two opposite bands, and left and top take
        // precedence: (6, 6) is TopLeft, and y 9 is only in the bottom band, giving BottomLeft.
        QCOMPARE(frameAreaAt(frame, QPoint(6, 6)), FrameArea::TopLeft);
        QCOMPARE(frameAreaAt(frame, QPoint(6, 9)), FrameArea::BottomLeft);
    }

    void edgesAndCursors()
    {
        QCOMPARE(resizeEdges(FrameArea::BottomRight), Qt::BottomEdge | Qt::RightEdge);
        QCOMPARE(resizeEdges(FrameArea::Top), Qt::Edges(Qt::TopEdge));
        // Caption maps to no edges and the arrow cursor, so it never starts a resize.
        QCOMPARE(resizeEdges(FrameArea::Caption), Qt::Edges());
        QCOMPARE(resizeCursor(FrameArea::TopLeft), Qt::SizeFDiagCursor);
        QCOMPARE(resizeCursor(FrameArea::BottomLeft), Qt::SizeBDiagCursor);
        QCOMPARE(resizeCursor(FrameArea::Left), Qt::SizeHorCursor);
        QCOMPARE(resizeCursor(FrameArea::Bottom), Qt::SizeVerCursor);
        QCOMPARE(resizeCursor(FrameArea::Caption), Qt::ArrowCursor);
    }

    void resizing_data()
    {
        QTest::addColumn<int>("edges");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("expected");
        const int left = Qt::LeftEdge, right = Qt::RightEdge, top = Qt::TopEdge, bottom = Qt::BottomEdge;
        // A right-edge drag ignores the vertical part: 900 + 50 gives 950 wide, with the height
        // unchanged.
        QTest::newRow("right grows") << right << QPoint(50, 9) << QRect(100, 100, 950, 700);
        QTest::newRow("left grows, right stays") << left << QPoint(-30, 0) << QRect(70, 100, 930, 700);
        // Moving left by 400 would leave 500 wide, under the 700 minimum, so the left edge stops
        // at 1000 − 700 = 300 and the right edge stays at 1000.
        QTest::newRow("left stops at the minimum") << left << QPoint(400, 0) << QRect(300, 100, 700, 700);
        // 700 − 500 would leave 200 tall, so the height is clamped to the 500 minimum with the top
        // fixed.
        QTest::newRow("bottom stops at the minimum") << bottom << QPoint(0, -500) << QRect(100, 100, 900, 500);
        // The top-left corner moves to (90, 80), and the size grows by the same 10 and 20.
        QTest::newRow("top left corner") << (top | left) << QPoint(-10, -20) << QRect(90, 80, 910, 720);
        // The top stops at 800 − 500 = 300, so the bottom edge stays at 800.
        QTest::newRow("top stops, bottom stays") << top << QPoint(0, 600) << QRect(100, 300, 900, 500);
    }
    void resizing()
    {
        QFETCH(int, edges);
        QFETCH(QPoint, delta);
        QFETCH(QRect, expected);
        const QRect start(100, 100, 900, 700);
        // Every row starts from 100, 100, 900×700 with a 700×500 minimum.
        QCOMPARE(resizedGeometry(start, Qt::Edges(edges), delta, QSize(700, 500)), expected);
    }
};

QTEST_MAIN(TestFrameHitTest)
#include "tst_framehittest.moc"
