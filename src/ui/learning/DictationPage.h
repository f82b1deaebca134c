#pragma once

#include "ai/AiWordBank.h"
#include "core/Result.h"
#include "strokes/CharacterWriting.h"
#include "ui/learning/PracticePage.h"

#include <optional>

class QCheckBox;
class QProgressBar;

namespace bw {

class WritingPad;

// 听写: for each drawn character a word containing it is shown with the pinyin
// over every character and the character itself left blank, and spoken; the
// pupil writes it down and then asks for the answer. The words come from the
// word bank, prepared when the page opens; without one the page falls back
// to single-character prompts and offers to try again.
//
// Characters are drawn from their strokes (楷体) where the stroke data has
// them; after the answer is shown, "笔顺" shows the target's stroke order.
//
// "在屏幕上书写": every character of the word that has stroke data is left
// blank, and the pupil writes them in turn on the writing pad beside the
// prompt, each stroke judged as it is written. Each character is graded
// (right first time, right with hints, wrong) under its box; "显示答案"
// gives up the characters not yet written, which count as wrong.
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
    void showStrokeOrder();

    // The pupil writes on the screen instead of on paper.
    void setWritingOnScreen(bool on);
    bool isWritingOnScreen() const;
    WritingPad *writingPad() const { return m_pad; }
    // The prompt character being written on the pad, or -1.
    int writingIndex() const { return m_writingIndex; }
    // The grade of each character of the prompt written so far.
    std::optional<WritingOutcome> outcomeAt(int index) const;

signals:
    // A character of the prompt, written on the screen, has been graded.
    // The one place where graded characters leave the page (for instance
    // for a mistake book to take the wrong ones).
    void characterWritten(QChar character, bw::WritingOutcome outcome);

protected:
    void revealByUser() override { revealAnswer(); }
    void nextByUser() override;

private:
    void buildLayout();
    void onWordBank(const Result<AiWordBank> &result);
    void onProgress(int done, int total);
    void setPreparing(bool preparing);
    void renderPrompt();
    bool hasStrokes(QChar character) const;
    void resetWriting();
    void writeNextCharacter();
    void onCharacterFinished(WritingOutcome outcome);
    void onStrokeJudged(const StrokeVerdict &verdict);
    void recordOutcome(int index, WritingOutcome outcome);
    void finishWriting();

    QVBoxLayout *m_cardLayout = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_speakButton = nullptr;
    QPushButton *m_revealButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_retryButton = nullptr;
    QPushButton *m_strokeOrderButton = nullptr;
    QCheckBox *m_writeOnScreen = nullptr;
    WritingPad *m_pad = nullptr;
    int m_writingIndex = -1;
    QList<std::optional<WritingOutcome>> m_outcomes; // per prompt character
    int m_writingGeneration = 0; // outdates delayed steps of an earlier prompt
    bool m_givingUp = false;
};

} // namespace bw
