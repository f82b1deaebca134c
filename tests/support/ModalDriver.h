#pragma once

// Answers the modal dialogs and message boxes a widget opens, in order, so
// that a test can drive code that blocks in exec().
//
//   bw::test::ModalDriver modals;
//   modals.onDialog([](QDialog *d) { ...fill it...; d->accept(); });
//   modals.answer(QMessageBox::Yes);             // the next message box
//   page.deleteBook();                           // runs both, in order
//   QCOMPARE(modals.texts(), QStringList{"确定删除《一年级》吗？"});
//
// A step runs on the next modal widget that appears (or that becomes the
// top one again after a box on top of it closed). Boxes that nobody
// expected are recorded and closed with their escape button, so a test
// never hangs; `unexpected()` lists them.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

namespace bw::test {

class ModalDriver {
public:
    ModalDriver()
        : m_state(std::make_shared<State>())
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [state = m_state] { tick(*state); });
        m_timer.start();
    }

    // Runs `step` on the next dialog (message boxes are recorded first).
    void onDialog(std::function<void(QDialog *)> step)
    {
        m_state->steps.append(std::move(step));
    }

    // Closes the next message box with `button`.
    void answer(QMessageBox::StandardButton button)
    {
        onDialog([button](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            if (!box) {
                dialog->reject();
                return;
            }
            if (QAbstractButton *b = box->button(button))
                b->click();
            else
                box->reject();
        });
    }

    // Title and text of every message box seen, "title|text".
    QStringList boxes() const { return m_state->boxes; }
    // Only the texts.
    QStringList texts() const
    {
        QStringList result;
        for (const QString &box : m_state->boxes)
            result.append(box.section(QLatin1Char('|'), 1));
        return result;
    }
    // Boxes and dialogs that came when no step was left.
    QStringList unexpected() const { return m_state->unexpected; }
    bool allStepsDone() const { return m_state->steps.isEmpty(); }

private:
    struct State {
        QList<std::function<void(QDialog *)>> steps;
        QPointer<QWidget> lastHandled;
        QStringList boxes;
        QStringList unexpected;
    };

    static void tick(State &state)
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog == state.lastHandled || !dialog->isVisible())
            return;
        state.lastHandled = dialog;
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            state.boxes.append(box->windowTitle() + QLatin1Char('|') + box->text());
        if (state.steps.isEmpty()) {
            state.unexpected.append(dialog->windowTitle());
            QTimer::singleShot(0, dialog, &QDialog::reject);
            return;
        }
        // Run outside the timer's own slot: a step that opens another box
        // blocks in a nested event loop, and a timer never fires while its
        // previous timeout is still being handled.
        QTimer::singleShot(0, dialog, [dialog, step = state.steps.takeFirst()] { step(dialog); });
    }

    std::shared_ptr<State> m_state;
    QTimer m_timer;
};

} // namespace bw::test
