#pragma once

#include "ui/learning/PracticePage.h"

namespace bw {

// 识字: one big character at a time; the pupil reads it aloud, then asks for
// the pinyin, which appears above the character and is spoken. Needs no
// network and no word bank.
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
};

} // namespace bw
