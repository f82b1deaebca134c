#pragma once

#include "core/Scope.h"
#include "ui/learning/PracticeRun.h"

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace bw {

struct AppContext;
class PageStack;

// 识字: one big character at a time; the pupil reads it aloud, then asks for
// the pinyin, which appears above the character and is spoken. Needs no
// network and no word bank.
//
// Keys: Space shows the pinyin, Enter (or →) draws the next character.
class RecognitionPage : public QWidget {
    Q_OBJECT
public:
    RecognitionPage(AppContext *context, PageStack *stack, const Scope &scope,
                    CharacterSource source, QWidget *parent = nullptr);
    ~RecognitionPage() override;

    void nextCharacter();
    void revealPinyin();
    void speakCharacter();

    const PracticeRun &run() const { return m_run; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();

    AppContext *m_context;
    PageStack *m_stack;
    Scope m_scope;
    CharacterSource m_source;
    PracticeRun m_run;

    QFrame *m_card = nullptr;
    QLabel *m_pinyinLabel = nullptr;
    QLabel *m_characterLabel = nullptr;
    QLabel *m_scopeLabel = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_speakButton = nullptr;
    QPushButton *m_revealButton = nullptr;
    QPushButton *m_nextButton = nullptr;
};

} // namespace bw
