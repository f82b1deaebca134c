// Work held back until the window has been drawn: it runs once, after the
// first paint, and not at all when the window is gone first.

#include "ui/FirstPaint.h"

#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

using namespace bw;

namespace {

class CountingWindow : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

class TestFirstPaint : public QObject {
    Q_OBJECT

private slots:
    void runsOnceAfterTheFirstPaint()
    {
        CountingWindow window;
        window.resize(200, 100);
        window.show();
        QList<int> paintsSeenByWork;
        afterFirstPaint(&window, [&] { paintsSeenByWork.append(window.paints); });
        QVERIFY(paintsSeenByWork.isEmpty());
        QTRY_COMPARE(paintsSeenByWork.size(), 1);
        QVERIFY(paintsSeenByWork.first() >= 1);
        window.update();
        QTest::qWait(1200); // past the fallback
        QCOMPARE(paintsSeenByWork.size(), 1);
    }

    void droppedWhenTheWindowGoesFirst()
    {
        int runs = 0;
        {
            CountingWindow window;
            window.show();
            afterFirstPaint(&window, [&] { ++runs; });
        }
        QTest::qWait(1200);
        QCOMPARE(runs, 0);
    }

    // A window that is not shown still gets its work, from the fallback.
    void aWindowNeverShownGetsItAfterASecond()
    {
        CountingWindow window;
        int runs = 0;
        afterFirstPaint(&window, [&] { ++runs; });
        QTest::qWait(300);
        QCOMPARE(runs, 0);
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 3000);
    }
};

QTEST_MAIN(TestFirstPaint)
#include "tst_firstpaint.moc"
