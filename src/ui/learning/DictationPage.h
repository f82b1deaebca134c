#pragma once

#include "ai/AiWordBank.h"
#include "core/Result.h"
#include "core/Scope.h"
#include "ui/learning/PracticeRun.h"

#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace bw {

struct AppContext;
class PageStack;

// 听写: for each drawn character a word containing it is shown with the pinyin
// over every character and the character itself left blank, and spoken; the
// pupil writes it down and then asks for the answer. The words come from the
// word bank, prepared when the page opens; without one the page falls back
// to single-character prompts and offers to try again.
//
// Keys: Space shows the answer, Enter (or →) draws the next prompt.
class DictationPage : public QWidget {
    Q_OBJECT
public:
    DictationPage(AppContext *context, PageStack *stack, const Scope &scope,
                  QWidget *parent = nullptr);
    ~DictationPage() override;

    void prepareWordBank();
    void nextPrompt();
    void revealAnswer();
    void speakPrompt();

    const PracticeRun &run() const { return m_run; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void onWordBank(const Result<AiWordBank> &result);
    void onProgress(int done, int total);
    void setPreparing(bool preparing);
    void renderPrompt();
    void setStatus(const QString &text);

    AppContext *m_context;
    PageStack *m_stack;
    Scope m_scope;
    PracticeRun m_run;

    QFrame *m_card = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    QLabel *m_scopeLabel = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_speakButton = nullptr;
    QPushButton *m_revealButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_retryButton = nullptr;
};

} // namespace bw
