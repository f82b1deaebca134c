#include "ui/learning/RecognitionPage.h"

#include "app/context/AppContext.h"
#include "speech/ITtsService.h"
#include "ui/PageParts.h"
#include "ui/learning/PracticeSpeech.h"
#include "ui/learning/PromptReadings.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

RecognitionPage::RecognitionPage(AppContext *context, PageStack *stack, const Scope &scope,
                                 CharacterSource source, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_stack(stack)
    , m_scope(scope)
    , m_source(source)
{
    buildLayout();
    m_run.reset(m_scope, AiWordBank{}, false, m_source, 0);
    nextCharacter();
}

RecognitionPage::~RecognitionPage()
{
    if (m_context->tts)
        m_context->tts->stop();
}

void RecognitionPage::buildLayout()
{
    setObjectName(QStringLiteral("recognitionPage"));
    setRole(this, "page");

    m_scopeLabel = makeMetaLabel(QStringLiteral("范围：") + m_scope.title, this);

    Card card = makeCard(this, QMargins(18, 18, 18, 18), 4);
    m_card = card.frame;
    m_card->setFocusPolicy(Qt::StrongFocus);
    m_card->installEventFilter(this);

    m_pinyinLabel = new QLabel(m_card);
    m_pinyinLabel->setObjectName(QStringLiteral("pinyinLabel"));
    setRole(m_pinyinLabel, "metaSecondary");
    m_pinyinLabel->setStyleSheet(QStringLiteral("font-size:42px;"));
    m_pinyinLabel->setAlignment(Qt::AlignCenter);
    m_pinyinLabel->hide();

    m_characterLabel = new QLabel(m_card);
    m_characterLabel->setObjectName(QStringLiteral("charLabel"));
    m_characterLabel->setStyleSheet(QStringLiteral("font-size:180px; font-weight:600;"));
    m_characterLabel->setAlignment(Qt::AlignCenter);
    m_characterLabel->setFixedHeight(240);

    // The pinyin appears above the character without moving it: the pinyin
    // line keeps its height while hidden.
    QSizePolicy keepSpace = m_pinyinLabel->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    m_pinyinLabel->setSizePolicy(keepSpace);

    card.layout->addStretch(1);
    card.layout->addWidget(m_pinyinLabel);
    card.layout->addWidget(m_characterLabel);
    card.layout->addStretch(1);

    m_status = makeMetaLabel(QString(), this);
    m_status->setObjectName(QStringLiteral("statusLabel"));

    m_speakButton = makeButton(QStringLiteral("朗读"), ButtonRole::Secondary, this);
    m_revealButton = makeButton(QStringLiteral("显示拼音"), ButtonRole::Primary, this);
    m_revealButton->setToolTip(QStringLiteral("显示拼音（空格键，或双击汉字）"));
    m_nextButton = makeButton(QStringLiteral("下一题"), ButtonRole::Secondary, this);
    m_nextButton->setToolTip(QStringLiteral("下一题（回车键）"));
    for (QPushButton *button : {m_speakButton, m_revealButton, m_nextButton})
        button->setFocusPolicy(Qt::TabFocus);
    connect(m_speakButton, &QPushButton::clicked, this, &RecognitionPage::speakCharacter);
    connect(m_revealButton, &QPushButton::clicked, this, &RecognitionPage::revealPinyin);
    connect(m_nextButton, &QPushButton::clicked, this, &RecognitionPage::nextCharacter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 18);
    layout->setSpacing(10);
    layout->addWidget(m_scopeLabel);
    layout->addWidget(m_card, 1);
    layout->addWidget(m_status);
    layout->addLayout(makeButtonRow({m_speakButton, m_revealButton, m_nextButton}));
}

void RecognitionPage::nextCharacter()
{
    if (!m_run.next()) {
        m_status->setText(QStringLiteral("本范围没有可练习的字。"));
        return;
    }
    m_characterLabel->setText(QString(m_run.current().target));
    m_pinyinLabel->clear();
    m_pinyinLabel->hide();
    m_status->setText(QStringLiteral("双击或点击“显示拼音”揭晓"));
    const QString problem = speechProblem(m_context->tts.get());
    if (!problem.isEmpty())
        m_status->setText(problem);
}

void RecognitionPage::revealPinyin()
{
    if (!m_run.current().valid)
        return;
    m_run.reveal();
    m_pinyinLabel->setText(characterReading(pinyinSources(*m_context), m_run.current().target));
    m_pinyinLabel->show();
    speakCharacter();
}

void RecognitionPage::speakCharacter()
{
    if (!m_run.current().valid)
        return;
    const QString problem =
        speakOrExplain(m_context->tts.get(), QString(m_run.current().target));
    if (!problem.isEmpty())
        m_status->setText(problem);
}

bool RecognitionPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card && event->type() == QEvent::MouseButtonDblClick) {
        revealPinyin();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RecognitionPage::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        revealPinyin();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
        nextCharacter();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void RecognitionPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_card->setFocus();
}

} // namespace bw
