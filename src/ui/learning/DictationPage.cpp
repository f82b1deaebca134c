/*
 * Runs a dictation session. The word bank is requested as soon as the page is built, and its
 * answer resets m_run and draws the first prompt. Each prompt is rendered from scratch, spoken,
 * and in writing mode its characters go to the pad one at a time. The pad's characterFinished
 * grade goes into m_outcomes, and a delayed timer then starts the next character.
 * m_writingGeneration marks such timers as stale once the prompt or mode changes. When no
 * character is left, finishWriting reveals the word and shows the tally. resetWriting must run for
 * each new prompt, because m_outcomes has to match the prompt's length before renderPrompt and
 * writeNextCharacter index into it.
 */
#include "ui/learning/DictationPage.h"

#include "ai/WordBankService.h"
#include "app/context/AppContext.h"
#include "strokes/StrokeLibrary.h"
#include "ui/PageParts.h"
#include "ui/learning/PracticeSpeech.h"
#include "ui/learning/PromptMetrics.h"
#include "ui/learning/PromptReadings.h"
#include "ui/strokes/OutlineCharacterLabel.h"
#include "ui/strokes/StrokeOrderDialog.h"
#include "ui/strokes/WritingPad.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace bw {

namespace {

// The pinyin above one character. Its font size and fixed height come from the prompt's metrics,
// so every column of one prompt lines up.
QLabel *pinyinLabel(const QString &reading, const PromptMetrics &metrics)
{
    auto *label = new QLabel(reading);
    label->setObjectName(QStringLiteral("pinyinLabel"));
    label->setStyleSheet(QStringLiteral("font-size:%1px;").arg(metrics.pinyinFontPx));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(metrics.pinyinHeight);
    return label;
}

// How long a finished character stays on the pad before the next one.
constexpr int kNextCharacterDelayMs = 700;
// onCharacterFinished uses this delay instead of kNextCharacterDelayMs when the grade is Wrong.
constexpr int kWrongCharacterDelayMs = 1600;

// A hidden character gets empty text, so only the fixed-size box from the metrics is left. This
// keeps blank and shown characters the same size.
QLabel *characterLabel(const StrokeLibrary *strokes, QChar character, bool hidden,
                       const PromptMetrics &metrics)
{
    // Drawn from the character's strokes (楷体) where the data has them.
    auto *label = new OutlineCharacterLabel(strokes);
    label->setText(hidden ? QString() : QString(character));
    label->setObjectName(QStringLiteral("charLabel"));
    label->setStyleSheet(
        QStringLiteral("font-size:%1px; font-weight:600;").arg(metrics.characterFontPx));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(metrics.characterBox);
    // The theme draws the blank the pupil writes into as an empty box.
    label->setProperty("targetHidden", hidden);
    return label;
}

// Wrong, and any value the switch does not list, falls through to the final return.
QString outcomeText(WritingOutcome outcome)
{
    switch (outcome) {
    case WritingOutcome::RightFirstTime:
        return QStringLiteral("一次写对");
    case WritingOutcome::RightWithHints:
        return QStringLiteral("提示后写对");
    case WritingOutcome::Wrong:
        break;
    }
    return QStringLiteral("写错");
}

// A Latin key for the label's outcome property, with the same fallback to "wrong" as outcomeText.
const char *outcomeKey(WritingOutcome outcome)
{
    switch (outcome) {
    case WritingOutcome::RightFirstTime:
        return "right";
    case WritingOutcome::RightWithHints:
        return "hinted";
    case WritingOutcome::Wrong:
        break;
    }
    return "wrong";
}

// The grade under a character written on the screen; an empty line keeps
// the rows level while a character waits.
QLabel *outcomeLabel(const std::optional<WritingOutcome> &outcome)
{
    // An ungraded character gets empty text and an empty outcome property.
    auto *label = new QLabel(outcome ? outcomeText(*outcome) : QString());
    label->setObjectName(QStringLiteral("writingResult"));
    label->setProperty("role", QStringLiteral("writingResult"));
    label->setProperty("outcome", outcome ? QString::fromLatin1(outcomeKey(*outcome)) : QString());
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The layout must exist before prepareWordBank, because prepareWordBank renders the placeholder
// into m_cardLayout and uses the buttons.
DictationPage::DictationPage(AppContext *context, PageStack *stack, const Scope &scope,
                             QWidget *parent)
    : PracticePage(context, stack, scope, parent)
{
    buildLayout();
    prepareWordBank();
}

DictationPage::~DictationPage()
{
    // Cancels the word bank request when the page goes away. The null check covers a context that
    // has no word bank service.
    if (m_context->wordBank)
        m_context->wordBank->cancel();
}

void DictationPage::buildLayout()
{
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("wordBankProgress"));
    m_progress->setTextVisible(false);
    // Shown only while the word bank is being prepared.
    m_progress->hide();

    m_speakButton = makeButton(QStringLiteral("朗读"), ButtonRole::Secondary, this);
    m_revealButton = makeButton(QStringLiteral("显示答案"), ButtonRole::Primary, this);
    m_revealButton->setToolTip(QStringLiteral("显示答案（空格键，或双击题目）"));
    m_nextButton = makeButton(QStringLiteral("下一题"), ButtonRole::Secondary, this);
    m_nextButton->setToolTip(QStringLiteral("下一题（回车键）"));
    // Stays disabled until onWordBank has an answer. nextByUser checks this, so Enter does nothing
    // while the bank is being prepared.
    m_nextButton->setEnabled(false);
    m_retryButton = makeButton(QStringLiteral("重试词库"), ButtonRole::Secondary, this);
    m_retryButton->setObjectName(QStringLiteral("retryWordBankButton"));
    // Shown only after a failed build.
    m_retryButton->hide();
    connect(m_speakButton, &QPushButton::clicked, this, &DictationPage::speakPrompt);
    connect(m_revealButton, &QPushButton::clicked, this, &DictationPage::revealAnswer);
    connect(m_nextButton, &QPushButton::clicked, this, &DictationPage::nextPrompt);
    connect(m_retryButton, &QPushButton::clicked, this, &DictationPage::prepareWordBank);
    m_strokeOrderButton = makeButton(QStringLiteral("笔顺"), ButtonRole::Secondary, this);
    m_strokeOrderButton->setObjectName(QStringLiteral("strokeOrderButton"));
    m_strokeOrderButton->setToolTip(QStringLiteral("一笔一笔看这个字怎么写"));
    // renderPrompt shows this button only once the answer is revealed and the target has stroke
    // data.
    m_strokeOrderButton->hide();
    connect(m_strokeOrderButton, &QPushButton::clicked, this, &DictationPage::showStrokeOrder);

    m_writeOnScreen = new QCheckBox(QStringLiteral("在屏幕上书写"), this);
    m_writeOnScreen->setObjectName(QStringLiteral("writeOnScreenCheck"));
    m_writeOnScreen->setToolTip(QStringLiteral("在书写板上一笔一笔写出词里的字，每一笔都当场批改"));
    // Tab focus only, so clicking the box does not move keyboard focus onto it.
    m_writeOnScreen->setFocusPolicy(Qt::TabFocus);
    connect(m_writeOnScreen, &QCheckBox::toggled, this, &DictationPage::setWritingOnScreen);

    QVBoxLayout *cardLayout = buildPracticeLayout(
        "dictationPage", QMargins(12, 12, 12, 12), 8, {m_progress, m_writeOnScreen},
        {m_speakButton, m_revealButton, m_nextButton, m_retryButton, m_strokeOrderButton});
    m_card->setObjectName(QStringLiteral("practiceArea"));
    m_card->setMinimumHeight(250);

    // The prompt on the left; in writing mode the pad on its right.
    auto *split = new QHBoxLayout;
    split->setSpacing(18);
    // renderPrompt clears and refills this layout every time it runs.
    m_cardLayout = new QVBoxLayout;
    split->addLayout(m_cardLayout, 1);
    m_pad = new WritingPad(m_card);
    // Only setWritingOnScreen shows the pad.
    m_pad->hide();
    split->addWidget(m_pad, 1);
    cardLayout->addLayout(split);
    connect(m_pad, &WritingPad::characterFinished, this, &DictationPage::onCharacterFinished);
    connect(m_pad, &WritingPad::strokeJudged, this, &DictationPage::onStrokeJudged);
}

void DictationPage::prepareWordBank()
{
    // With no characters to dictate, nothing is requested and the next button stays disabled, so
    // the page cannot move on.
    if (m_scope.writingChars.isEmpty()) {
        setStatus(QStringLiteral("本范围没有可听写的字。"));
        m_nextButton->setEnabled(false);
        return;
    }
    setStatus(QStringLiteral("正在生成词库…"));
    m_retryButton->hide();
    m_nextButton->setEnabled(false);
    setPreparing(true);
    // The first preparation shows its placeholder; a retry keeps the last prompt.
    if (!m_run.current().valid)
        renderPrompt();

    // The callbacks may run after the page is destroyed. The guarded pointer is then null and they
    // do nothing.
    QPointer<DictationPage> self(this);
    m_context->wordBank->buildWordBank(
        m_scope,
        [self](Result<AiWordBank> result) {
            if (self)
                self->onWordBank(result);
        },
        [self](int done, int total) {
            if (self)
                self->onProgress(done, total);
        });
}

void DictationPage::onProgress(int done, int total)
{
    setStatus(QStringLiteral("正在生成词库… %1/%2").arg(done).arg(total));
    // qMax keeps the range from collapsing to 0..0, which QProgressBar draws as busy. For example,
    // total 0 gives the range 0..1 with value 0.
    m_progress->setRange(0, qMax(total, 1));
    m_progress->setValue(done);
}

void DictationPage::onWordBank(const Result<AiWordBank> &result)
{
    setPreparing(false);
    if (result.ok) {
        setStatus(QString());
        // Both branches reset the run from the scope. The failure branch passes an empty
        // AiWordBank instead of the result.
        m_run.reset(m_scope, result.value, true, CharacterSource::Writing, 0);
    } else {
        setStatus(QStringLiteral("词库生成失败：%1。已切换为单字提示。").arg(result.error.message));
        m_retryButton->show();
        m_run.reset(m_scope, AiWordBank{}, true, CharacterSource::Writing, 0);
    }
    // Either answer enables the next button, and nextPrompt draws the first item.
    m_nextButton->setEnabled(true);
    nextPrompt();
}

void DictationPage::setPreparing(bool preparing)
{
    // A 0..0 range makes the bar run as a busy indicator until onProgress sets a real range.
    m_progress->setRange(0, 0); // busy until the first batch reports
    m_progress->setVisible(preparing);
}

void DictationPage::nextPrompt()
{
    // When the run has no next item, the current item is redrawn and the status explains why.
    if (m_run.next()) {
        // resetWriting must come before renderPrompt, which reads m_outcomes sized for the new
        // prompt.
        resetWriting();
        renderPrompt();
        speakPrompt();
        if (isWritingOnScreen())
            writeNextCharacter();
    } else {
        setStatus(QStringLiteral("没有可练习的字。"));
        renderPrompt();
    }
}

void DictationPage::revealAnswer()
{
    if (!m_run.current().valid)
        return;
    // In writing mode, the first request gives up the word rather than revealing it. finishWriting
    // marks the item revealed, so a later press takes the plain reveal path.
    if (isWritingOnScreen() && !m_run.current().revealed) {
        // The characters not yet written are given up: wrong.
        m_givingUp = true;
        m_pad->giveUp();
        // Characters that already have a grade keep it, including one the pad just graded.
        // Characters without stroke data are never graded, so they stay out of the tally.
        for (int i = 0; i < m_outcomes.size(); ++i) {
            if (!m_outcomes[i] && hasStrokes(m_run.current().prompt.at(i)))
                recordOutcome(i, WritingOutcome::Wrong);
        }
        m_givingUp = false;
        finishWriting();
        return;
    }
    m_run.reveal();
    renderPrompt();
    speakPrompt();
}

void DictationPage::showStrokeOrder()
{
    const PracticeItem &item = m_run.current();
    if (!item.valid)
        return;
    const std::optional<CharacterStrokes> strokes =
        StrokeLibrary::builtIn().find(item.target.unicode());
    if (strokes)
        StrokeOrderDialog::showFor(*strokes, this);
}

bool DictationPage::isWritingOnScreen() const
{
    return m_writeOnScreen->isChecked();
}

void DictationPage::setWritingOnScreen(bool on)
{
    // Called either in code or from the box's toggled signal. A call that disagrees with the box
    // only changes the box, and the real work then happens on the re-entry.
    if (m_writeOnScreen->isChecked() != on) {
        m_writeOnScreen->setChecked(on); // comes back here through toggled
        return;
    }
    m_pad->setVisible(on);
    // Switching modes drops any grades and redraws the prompt with the blanks of the new mode.
    resetWriting();
    renderPrompt();
    if (on && m_run.current().valid && !m_run.current().revealed)
        writeNextCharacter();
}

std::optional<WritingOutcome> DictationPage::outcomeAt(int index) const
{
    // QList::value returns an empty optional for an index outside the list.
    return m_outcomes.value(index);
}

bool DictationPage::hasStrokes(QChar character) const
{
    return StrokeLibrary::builtIn().contains(character.unicode());
}

void DictationPage::resetWriting()
{
    // Bumping the generation makes any pending delayed step from onCharacterFinished skip
    // writeNextCharacter.
    ++m_writingGeneration;
    m_writingIndex = -1;
    // One empty grade per character of the current prompt. An invalid item gives whatever prompt
    // size it holds.
    m_outcomes = QList<std::optional<WritingOutcome>>(m_run.current().prompt.size());
    m_pad->clearCharacter();
}

// The next character of the prompt that has strokes and no grade yet; when
// none is left the word is done.
void DictationPage::writeNextCharacter()
{
    const QString &prompt = m_run.current().prompt;
    int next = m_writingIndex + 1;
    // Skips characters already graded and those without stroke data. For example, with
    // m_writingIndex -1 and a three-character prompt whose first character has no strokes, next
    // goes from 0 to 1 and index 1 is written.
    while (next < prompt.size() && (m_outcomes[next] || !hasStrokes(prompt.at(next))))
        ++next;
    if (next >= prompt.size()) {
        finishWriting();
        return;
    }
    m_writingIndex = next;
    // find is dereferenced directly because the loop stops only at a character that contains()
    // reported.
    m_pad->setCharacter(*StrokeLibrary::builtIn().find(prompt.at(next).unicode()));
    renderPrompt();
    // The position shown to the pupil counts from one: index 1 reads as the 2nd character.
    setStatus(QStringLiteral("在书写板上按笔顺写出第 %1 个字").arg(next + 1));
}

void DictationPage::onStrokeJudged(const StrokeVerdict &verdict)
{
    // Only a missed stroke in a character still being written changes the status. All other
    // verdicts are ignored here.
    if (verdict.kind != StrokeVerdict::Missed || verdict.finished)
        return;
    const QString text = verdict.showHint ? QStringLiteral("看一看闪出的第 %1 笔，再写一次")
                                          : QStringLiteral("第 %1 笔写得不对，再写一次");
    setStatus(text.arg(verdict.stroke + 1));
}

void DictationPage::onCharacterFinished(WritingOutcome outcome)
{
    // Ignores a finish that arrives when no character is on the pad, for example after
    // resetWriting or finishWriting set the index to -1.
    if (m_writingIndex < 0)
        return;
    recordOutcome(m_writingIndex, outcome);
    // While giving up, revealAnswer records the remaining grades itself and calls finishWriting.
    if (m_givingUp)
        return;
    renderPrompt();
    const QChar character = m_run.current().prompt.at(m_writingIndex);
    setStatus(QStringLiteral("“%1”%2").arg(character).arg(outcomeText(outcome)));
    // The finished character stays on the pad a moment before the next; a
    // wrong one longer, with its right form.
    const int generation = m_writingGeneration;
    const int delay = outcome == WritingOutcome::Wrong ? kWrongCharacterDelayMs : kNextCharacterDelayMs;
    QTimer::singleShot(delay, this, [this, generation] {
        if (m_writingGeneration == generation)
            writeNextCharacter();
    });
}

void DictationPage::recordOutcome(int index, WritingOutcome outcome)
{
    // Emits for every grade, including the ones forced to Wrong when the pupil gives up.
    m_outcomes[index] = outcome;
    emit characterWritten(m_run.current().prompt.at(index), outcome);
}

// Every character is graded: the word is shown whole, with the tally.
void DictationPage::finishWriting()
{
    // Bumping the generation cancels any pending next-character step before the word is shown
    // whole.
    ++m_writingGeneration;
    m_writingIndex = -1;
    m_run.reveal();
    renderPrompt();
    speakPrompt(); // before the tally, which stays in the status line
    // Counts are indexed by the enum's integer value. The message reads counts[0] as right first
    // time, counts[1] as right with hints and counts[2] as wrong.
    int counts[3] = {0, 0, 0};
    for (const std::optional<WritingOutcome> &outcome : m_outcomes) {
        if (outcome)
            ++counts[int(*outcome)];
    }
    // No grades at all means no character of the word had stroke data, because every character
    // with strokes is graded before this point.
    if (counts[0] + counts[1] + counts[2] == 0) {
        setStatus(QStringLiteral("这个词的字没有笔画数据，请在纸上写"));
    } else {
        setStatus(QStringLiteral("写完了：一次写对 %1 个，提示后写对 %2 个，写错 %3 个。按回车进入下一题")
                      .arg(counts[0]).arg(counts[1]).arg(counts[2]));
    }
}

void DictationPage::speakPrompt()
{
    if (!m_run.current().valid)
        return;
    // A non-empty result explains why nothing could be spoken, and it replaces the status line.
    const QString problem = speakOrExplain(m_context->tts.get(), m_run.current().prompt);
    if (!problem.isEmpty())
        setStatus(problem);
}

void DictationPage::renderPrompt()
{
    // Everything in the card is rebuilt from the current item on each call.
    clearLayout(m_cardLayout);
    const PracticeItem &item = m_run.current();
    if (!item.valid) {
        QLabel *placeholder = makeMetaLabel(QStringLiteral("准备中…"));
        placeholder->setAlignment(Qt::AlignCenter);
        m_cardLayout->addStretch(1);
        m_cardLayout->addWidget(placeholder);
        m_cardLayout->addStretch(1);
        return;
    }

    m_strokeOrderButton->setVisible(item.revealed && hasStrokes(item.target));
    const bool writing = isWritingOnScreen();
    // Font sizes and boxes depend on the prompt's length, so a longer word gets smaller metrics.
    const PromptMetrics metrics = promptMetrics(int(item.prompt.size()));
    const QStringList readings = promptReadings(pinyinSources(*m_context), item.prompt);
    auto *row = new QHBoxLayout;
    row->setSpacing(18);
    row->addStretch(1);
    for (int i = 0; i < item.prompt.size(); ++i) {
        // In writing mode, a character with strokes stays blank until it is graded or revealed;
        // otherwise only the target is blank before revealing. For example, with the first of two
        // characters graded, the first is shown and the second stays blank.
        const bool written = writing && hasStrokes(item.prompt.at(i));
        const bool hidden = written ? !item.revealed && !m_outcomes.value(i)
                                    : i == item.targetIndex && !item.revealed;
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(pinyinLabel(readings.value(i), metrics));
        QLabel *character =
            characterLabel(&StrokeLibrary::builtIn(), item.prompt.at(i), hidden, metrics);
        // Marks the box whose character is currently on the pad.
        character->setProperty("writingCurrent", written && i == m_writingIndex);
        column->addWidget(character);
        if (writing)
            column->addWidget(outcomeLabel(m_outcomes.value(i)));
        row->addLayout(column);
    }
    row->addStretch(1);
    m_cardLayout->addStretch(1);
    m_cardLayout->addLayout(row);
    m_cardLayout->addStretch(1);
}

void DictationPage::nextByUser()
{
    // Keyboard Next follows the button, so it does nothing while the word bank is still being
    // prepared.
    if (m_nextButton->isEnabled())
        nextPrompt();
}

} // namespace bw
