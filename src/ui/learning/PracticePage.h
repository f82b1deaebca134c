#pragma once

#include "core/Scope.h"
#include "ui/learning/PracticeRun.h"

#include <QWidget>

#include <initializer_list>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bw {

struct AppContext;
class PageStack;

// What the dictation and recognition pages share: the scope line, the card
// the prompt is shown on, the status line and the button row, and the way
// the pupil drives the drill. A double-click on the card or Space shows the
// answer, Enter (or →) draws the next prompt; the keyboard focus stays on
// the card when a button is clicked, and Tab still reaches every button.
// Speech stops when the page goes.
class PracticePage : public QWidget {
    Q_OBJECT
public:
    ~PracticePage() override;

    const PracticeRun &run() const { return m_run; }

protected:
    PracticePage(AppContext *context, PageStack *stack, const Scope &scope, QWidget *parent);

    // Lays the page out: scope line, card (taking the remaining height), the
    // extra widgets, status line, buttons. The card's layout is returned.
    QVBoxLayout *buildPracticeLayout(const char *objectName, QMargins cardMargins,
                                     int cardSpacing, std::initializer_list<QWidget *> extras,
                                     std::initializer_list<QPushButton *> buttons);

    virtual void revealByUser() = 0;
    virtual void nextByUser() = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

    void setStatus(const QString &text);

    AppContext *m_context;
    PageStack *m_stack;
    Scope m_scope;
    PracticeRun m_run;
    QFrame *m_card = nullptr;
    QLabel *m_scopeLabel = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace bw
