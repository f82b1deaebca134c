// The drop-down choice view behind its interface.

#include "kit/ChoiceViewCombo.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

using namespace Panelcraft;

class TestChoiceView : public QObject {
    Q_OBJECT
private slots:
    void firstItemIsSelectedAndAnnounced()
    {
        ChoiceViewCombo combo;
        // Calls go through ChoiceViewContract, so its signals and methods are checked as the
        // interface exposes them.
        ChoiceViewContract &view = combo;
        QSignalSpy changed(&view, &ChoiceViewContract::currentIndexChanged);
        view.addItem(QStringLiteral("一年级上册"), QStringLiteral("book-1"));
        // The first item added becomes current and emits index 0; later additions keep the
        // selection and emit nothing.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toInt(), 0);
        view.addItem(QStringLiteral("二年级下册"), QStringLiteral("book-2"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(view.count(), 2);
        QCOMPARE(view.currentText(), QStringLiteral("一年级上册"));

        view.setCurrentIndex(1);
        QCOMPARE(changed.last().first().toInt(), 1);
        QCOMPARE(view.currentData().toString(), QStringLiteral("book-2"));

        view.clear();
        // Clearing emits -1 and leaves no current item.
        QCOMPARE(changed.last().first().toInt(), -1);
        QCOMPARE(view.currentIndex(), -1);
    }

    void findDataIsExactAndCaseSensitive()
    {
        ChoiceViewCombo view;
        view.addItem(QStringLiteral("A"), QStringLiteral("Fill"));
        view.addItem(QStringLiteral("B"), QStringLiteral("fill"));
        // Only a whole string with matching case counts: "fill" finds row 1, while another case or
        // a prefix gives -1.
        QCOMPARE(view.findData(QStringLiteral("fill")), 1);
        QCOMPARE(view.findData(QStringLiteral("FILL")), -1);
        QCOMPARE(view.findData(QStringLiteral("Fil")), -1);
    }

    void emptyViewHasNoData()
    {
        ChoiceViewCombo view;
        // With no items the current data is an invalid QVariant, which converts to an empty
        // string.
        QVERIFY(!view.currentData().isValid());
        QVERIFY(view.currentData().toString().isEmpty());
        QVERIFY(view.currentText().isEmpty());
    }

    void comboIsTheNamedFocusProxy()
    {
        ChoiceViewCombo view;
        view.setAccessibleName(QStringLiteral("当前书本"));
        // The inner combo is found by its object name; the view must forward focus and its
        // accessible name to it.
        QComboBox *combo = view.findChild<QComboBox *>("choiceViewCombo");
        QVERIFY(combo);
        QCOMPARE(view.focusProxy(), combo);
        QCOMPARE(combo->accessibleName(), QStringLiteral("当前书本"));
    }
};

QTEST_MAIN(TestChoiceView)
#include "tst_choiceview.moc"
