/*
 * Runs the recognition drill. The constructor builds the card, with a hidden pinyin line above a
 * large stroke-drawn character, resets the run over the chosen character source without words, and
 * draws the first character. nextCharacter shows a new character and hides the pinyin;
 * revealPinyin fills in and shows the pinyin, then speaks the character. Every action except
 * nextCharacter returns early while no valid item exists, which is always the case when the scope
 * has no characters.
 */
#include "ui/learning/RecognitionPage.h"

#include "app/context/AppContext.h"
#include "strokes/StrokeLibrary.h"
#include "ui/PageParts.h"
#include "ui/learning/PracticeSpeech.h"
#include "ui/learning/PromptReadings.h"
#include "ui/strokes/OutlineCharacterLabel.h"
#include "ui/strokes/StrokeOrderDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

RecognitionPage::RecognitionPage(AppContext *context, PageStack *stack, const Scope &scope,
                                 CharacterSource source, QWidget *parent)
    : PracticePage(context, stack, scope, parent)
    , m_source(source)
{
    // The layout must exist before nextCharacter runs, because it writes to the labels and the
    // stroke order button.
    buildLayout();
    // With an empty word bank and useWords false, prompts are single characters. Seed 0 gives a
    // fresh random order each time the page is built.
    m_run.reset(m_scope, AiWordBank{}, false, m_source, 0);
    nextCharacter();
}

void RecognitionPage::buildLayout()
{
    m_speakButton = makeButton(QStringLiteral("朗读"), ButtonRole::Secondary, this);
    m_revealButton = makeButton(QStringLiteral("显示拼音"), ButtonRole::Primary, this);
    m_revealButton->setToolTip(QStringLiteral("显示拼音（空格键，或双击汉字）"));
    m_nextButton = makeButton(QStringLiteral("下一题"), ButtonRole::Secondary, this);
    m_nextButton->setToolTip(QStringLiteral("下一题（回车键）"));
    connect(m_speakButton, &QPushButton::clicked, this, &RecognitionPage::speakCharacter);
    connect(m_revealButton, &QPushButton::clicked, this, &RecognitionPage::revealPinyin);
    m_strokeOrderButton = makeButton(QStringLiteral("笔顺"), ButtonRole::Secondary, this);
    m_strokeOrderButton->setObjectName(QStringLiteral("strokeOrderButton"));
    m_strokeOrderButton->setToolTip(QStringLiteral("一笔一笔看这个字怎么写"));
    // The button stays disabled until a character with stroke data is drawn.
    m_strokeOrderButton->setEnabled(false);
    connect(m_nextButton, &QPushButton::clicked, this, &RecognitionPage::nextCharacter);
    connect(m_strokeOrderButton, &QPushButton::clicked, this, &RecognitionPage::showStrokeOrder);

    // The empty list means no extra widgets go between the card and the status line.
    QVBoxLayout *cardLayout = buildPracticeLayout(
        "recognitionPage", QMargins(18, 18, 18, 18), 4, {},
        {m_speakButton, m_revealButton, m_nextButton, m_strokeOrderButton});

    m_pinyinLabel = new QLabel(m_card);
    m_pinyinLabel->setObjectName(QStringLiteral("pinyinLabel"));
    setRole(m_pinyinLabel, "metaSecondary");
    m_pinyinLabel->setStyleSheet(QStringLiteral("font-size:42px;"));
    m_pinyinLabel->setAlignment(Qt::AlignCenter);
    // The pinyin appears above the character without moving it: its line
    // keeps its height while hidden.
    QSizePolicy keepSpace = m_pinyinLabel->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    m_pinyinLabel->setSizePolicy(keepSpace);
    m_pinyinLabel->hide();

    // Drawn from the character's strokes, in the textbook's 楷体 shapes.
    m_characterLabel = new OutlineCharacterLabel(&StrokeLibrary::builtIn(), m_card);
    m_characterLabel->setObjectName(QStringLiteral("charLabel"));
    m_characterLabel->setStyleSheet(QStringLiteral("font-size:180px; font-weight:600;"));
    m_characterLabel->setAlignment(Qt::AlignCenter);
    // The fixed 240-pixel height keeps the character row the same size for every character.
    m_characterLabel->setFixedHeight(240);

    // Stretches above and below centre the pinyin and character pair vertically in the card.
    cardLayout->addStretch(1);
    cardLayout->addWidget(m_pinyinLabel);
    cardLayout->addWidget(m_characterLabel);
    cardLayout->addStretch(1);
}

void RecognitionPage::nextCharacter()
{
    // On an empty run, only the status changes; the labels keep their previous contents.
    if (!m_run.next()) {
        setStatus(QStringLiteral("本范围没有可练习的字。"));
        return;
    }
    m_characterLabel->setText(QString(m_run.current().target));
    // The button is enabled only when the built-in stroke data contains the new character.
    m_strokeOrderButton->setEnabled(
        StrokeLibrary::builtIn().contains(m_run.current().target.unicode()));
    m_pinyinLabel->clear();
    m_pinyinLabel->hide();
    // The hint is set first, and a speech problem then replaces it, so the pupil learns that
    // speech will fail before asking for the pinyin.
    setStatus(QStringLiteral("双击或点击“显示拼音”揭晓"));
    const QString problem = speechProblem(m_context->tts.get());
    if (!problem.isEmpty())
        setStatus(problem);
}

void RecognitionPage::revealPinyin()
{
    if (!m_run.current().valid)
        return;
    m_run.reveal();
    // All readings of the character on its own are shown, not its reading within a word.
    m_pinyinLabel->setText(characterReading(pinyinSources(*m_context), m_run.current().target));
    m_pinyinLabel->show();
    // Revealing also speaks the character; if speech is unavailable, the status shows why.
    speakCharacter();
}

void RecognitionPage::showStrokeOrder()
{
    if (!m_run.current().valid)
        return;
    const std::optional<CharacterStrokes> strokes =
        StrokeLibrary::builtIn().find(m_run.current().target.unicode());
    // A character missing from the stroke data opens nothing; the button's enabled state normally
    // prevents that click.
    if (strokes)
        StrokeOrderDialog::showFor(*strokes, this);
}

void RecognitionPage::speakCharacter()
{
    if (!m_run.current().valid)
        return;
    const QString problem =
        speakOrExplain(m_context->tts.get(), QString(m_run.current().target));
    if (!problem.isEmpty())
        setStatus(problem);
}

} // namespace bw
