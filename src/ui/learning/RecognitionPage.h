#pragma once

#include "ui/learning/PracticePage.h"

namespace bw {

// 识字: one big character at a time; the pupil reads it aloud, then asks for
// the pinyin, which appears above the character and is spoken. Needs no
// network and no word bank.
//
// The character is drawn from its strokes (楷体, as in the textbook) where
// the stroke data has it; "笔顺" shows its stroke order.
//
// Keys: Space (or a double-click on the character) shows the pinyin, Enter
// (or →) draws the next character.
class RecognitionPage : public PracticePage {
    Q_OBJECT
public:
    RecognitionPage(AppContext *context, PageStack *stack, const Scope &scope,
                    CharacterSource source, QWidget *parent = nullptr);

    void nextCharacter();
    void revealPinyin();
    void speakCharacter();
    // "笔顺": the current character's strokes, animated in a dialog.
    void showStrokeOrder();

protected:
    void revealByUser() override { revealPinyin(); }
    void nextByUser() override { nextCharacter(); }

private:
    void buildLayout();

    CharacterSource m_source;
    QLabel *m_pinyinLabel = nullptr;
    QLabel *m_characterLabel = nullptr;
    QPushButton *m_speakButton = nullptr;
    QPushButton *m_revealButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_strokeOrderButton = nullptr;
};

} // namespace bw
