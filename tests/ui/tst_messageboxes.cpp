// Questions, warnings and dialogs all run through the shared helpers.

#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace bw;

namespace {

// Runs answer on the message box once it is shown modally.
void whenBoxShows(std::function<void(QMessageBox *)> answer)
{
    // The zero-delay timer fires only after the code under test has entered the box's modal loop,
    // so the box is already the active modal widget when it is looked up. Calling answer directly
    // would run before any box exists.
    QTimer::singleShot(0, [answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Inside the lambda, QVERIFY can only return from the lambda. A missing box is recorded as
        // a failure, and answer is then skipped.
        QVERIFY(box);
        answer(box);
    });
}

// Collects every button's text and sorts it, so comparisons do not depend on the order the
// platform lays the buttons out. For example, buttons "是" and "否" give {"否", "是"}, because U+5426
// sorts before U+662F.
QStringList buttonTexts(QMessageBox *box)
{
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the button text to click and the result askQuestion must return. An empty
    // press means pressing Escape instead of clicking.
    void questionOffersYesAndNo_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("result");
        QTest::newRow("是") << "是" << int(QMessageBox::Yes);
        QTest::newRow("否") << "否" << int(QMessageBox::No);
        // Escape on a Yes/No question is expected to count as No, not as a cancelled or zero
        // result.
        QTest::newRow("Escape") << "" << int(QMessageBox::No);
    }
    void questionOffersYesAndNo()
    {
        QFETCH(QString, press);
        QFETCH(int, result);
        QStringList shown;
        QString title;
        // The handler runs inside askQuestion's modal loop. It records into shown and title by
        // reference, and these are checked only after askQuestion returns.
        whenBoxShows([&](QMessageBox *box) {
            shown = buttonTexts(box);
            title = box->windowTitle();
            QCOMPARE(box->icon(), QMessageBox::Question);
            if (press.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            // Buttons are matched by their shown, localized text. A click on "是" or "否" must
            // therefore still map back to the Yes or No result.
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == press)
                    button->click();
            }
        });
        const auto answer = askQuestion(nullptr, QStringLiteral("未保存修改"),
                                        QStringLiteral("管理内容尚未保存，确定离开吗？"),
                                        QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(int(answer), result);
        // Exactly two buttons are expected, in sorted order, with no extra ones added by the
        // platform.
        QCOMPARE(shown, (QStringList{"否", "是"}));
        QCOMPARE(title, QStringLiteral("未保存修改"));
    }

    // The owning page is deleted while its question is still on screen. The only requirement is
    // that the answer is not Yes.
    void parentDestroyedWhileAskingCountsAsNo()
    {
        // The page is a top-level widget with no parent. It is freed only by the delete inside the
        // handler.
        auto *page = new QWidget;
        page->show();
        whenBoxShows([page](QMessageBox *) { delete page; });
        const auto answer = askQuestion(page, QStringLiteral("t"), QStringLiteral("x"),
                                        QMessageBox::Yes | QMessageBox::No);
        QVERIFY(answer != QMessageBox::Yes);
    }

    void warningHasOneOkButton()
    {
        QStringList shown;
        whenBoxShows([&](QMessageBox *box) {
            shown = buttonTexts(box);
            QCOMPARE(box->icon(), QMessageBox::Warning);
            // Ok is found by its role rather than its text, so the lookup works after relabelling.
            // The texts were captured just before the click.
            box->button(QMessageBox::Ok)->click();
        });
        showWarning(nullptr, QStringLiteral("保存失败"), QStringLiteral("书本没有名称"));
        QCOMPARE(shown, QStringList{"确定"});
    }

    void localizesOnlyTheButtonsTheBoxHolds()
    {
        QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"),
                        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Save);
        // Save's default text is kept so the test can show that localizeButtons leaves it alone
        // while Ok and Cancel get new labels.
        const QString save = box.button(QMessageBox::Save)->text();
        localizeButtons(&box);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(box.button(QMessageBox::Save)->text(), save);
        // A null box must be tolerated; there is nothing to check beyond not crashing.
        localizeButtons(nullptr);
    }

    void dialogsRunAndFit()
    {
        // A null dialog gives 0 without running any loop.
        QCOMPARE(execDialog(nullptr), 0);

        QDialog dialog;
        // The queued accept is handled on the first pass of exec's loop, so execDialog returns
        // Accepted (1) without user input.
        QTimer::singleShot(0, &dialog, &QDialog::accept);
        QCOMPARE(execDialog(&dialog), int(QDialog::Accepted));

        // fitDialog is expected both to set the minimum size and to grow the current size to at
        // least 420×300.
        fitDialog(&dialog, QSize(420, 300));
        QCOMPARE(dialog.minimumSize(), QSize(420, 300));
        QVERIFY(dialog.width() >= 420 && dialog.height() >= 300);
        fitDialog(nullptr, QSize(1, 1));
    }
};

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
