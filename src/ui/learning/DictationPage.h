#pragma once

#include "ai/AiWordBank.h"
#include "core/Result.h"
#include "ui/learning/PracticePage.h"

class QProgressBar;

namespace bw {

// 听写: for each drawn character a word containing it is shown with the pinyin
// over every character and the character itself left blank, and spoken; the
// pupil writes it down and then asks for the answer. The words come from the
// word bank, prepared when the page opens; without one the page falls back
// to single-character prompts and offers to try again.
//
// Keys: Space (or a double-click on the prompt) shows the answer, Enter (or
// →) draws the next prompt.
class DictationPage : public PracticePage {
    Q_OBJECT
public:
    DictationPage(AppContext *context, PageStack *stack, const Scope &scope,
                  QWidget *parent = nullptr);
    ~DictationPage() override;

    void prepareWordBank();
    void nextPrompt();
    void revealAnswer();
    void speakPrompt();

protected:
    void revealByUser() override { revealAnswer(); }
    void nextByUser() override;

private:
    void buildLayout();
    void onWordBank(const Result<AiWordBank> &result);
    void onProgress(int done, int total);
    void setPreparing(bool preparing);
    void renderPrompt();

    QVBoxLayout *m_cardLayout = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_speakButton = nullptr;
    QPushButton *m_revealButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_retryButton = nullptr;
};

} // namespace bw
