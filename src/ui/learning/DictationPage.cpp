#include "ui/learning/DictationPage.h"

#include "ai/WordBankService.h"
#include "app/context/AppContext.h"
#include "ui/PageParts.h"
#include "ui/learning/PracticeSpeech.h"
#include "ui/learning/PromptMetrics.h"
#include "ui/learning/PromptReadings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

namespace {

QLabel *pinyinLabel(const QString &reading, const PromptMetrics &metrics)
{
    auto *label = new QLabel(reading);
    label->setObjectName(QStringLiteral("pinyinLabel"));
    label->setStyleSheet(QStringLiteral("font-size:%1px;").arg(metrics.pinyinFontPx));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(metrics.pinyinHeight);
    return label;
}

QLabel *characterLabel(QChar character, bool hidden, const PromptMetrics &metrics)
{
    auto *label = new QLabel(hidden ? QString() : QString(character));
    label->setObjectName(QStringLiteral("charLabel"));
    label->setStyleSheet(
        QStringLiteral("font-size:%1px; font-weight:600;").arg(metrics.characterFontPx));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(metrics.characterBox);
    // The theme draws the blank the pupil writes into as an empty box.
    label->setProperty("targetHidden", hidden);
    return label;
}

} // namespace

DictationPage::DictationPage(AppContext *context, PageStack *stack, const Scope &scope,
                             QWidget *parent)
    : PracticePage(context, stack, scope, parent)
{
    buildLayout();
    prepareWordBank();
}

DictationPage::~DictationPage()
{
    if (m_context->wordBank)
        m_context->wordBank->cancel();
}

void DictationPage::buildLayout()
{
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("wordBankProgress"));
    m_progress->setTextVisible(false);
    m_progress->hide();

    m_speakButton = makeButton(QStringLiteral("朗读"), ButtonRole::Secondary, this);
    m_revealButton = makeButton(QStringLiteral("显示答案"), ButtonRole::Primary, this);
    m_revealButton->setToolTip(QStringLiteral("显示答案（空格键，或双击题目）"));
    m_nextButton = makeButton(QStringLiteral("下一题"), ButtonRole::Secondary, this);
    m_nextButton->setToolTip(QStringLiteral("下一题（回车键）"));
    m_nextButton->setEnabled(false);
    m_retryButton = makeButton(QStringLiteral("重试词库"), ButtonRole::Secondary, this);
    m_retryButton->setObjectName(QStringLiteral("retryWordBankButton"));
    m_retryButton->hide();
    connect(m_speakButton, &QPushButton::clicked, this, &DictationPage::speakPrompt);
    connect(m_revealButton, &QPushButton::clicked, this, &DictationPage::revealAnswer);
    connect(m_nextButton, &QPushButton::clicked, this, &DictationPage::nextPrompt);
    connect(m_retryButton, &QPushButton::clicked, this, &DictationPage::prepareWordBank);

    m_cardLayout = buildPracticeLayout(
        "dictationPage", QMargins(12, 12, 12, 12), 8, {m_progress},
        {m_speakButton, m_revealButton, m_nextButton, m_retryButton});
    m_card->setObjectName(QStringLiteral("practiceArea"));
    m_card->setMinimumHeight(250);
}

void DictationPage::prepareWordBank()
{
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
    m_progress->setRange(0, qMax(total, 1));
    m_progress->setValue(done);
}

void DictationPage::onWordBank(const Result<AiWordBank> &result)
{
    setPreparing(false);
    if (result.ok) {
        setStatus(QString());
        m_run.reset(m_scope, result.value, true, CharacterSource::Writing, 0);
    } else {
        setStatus(QStringLiteral("词库生成失败：%1。已切换为单字提示。").arg(result.error.message));
        m_retryButton->show();
        m_run.reset(m_scope, AiWordBank{}, true, CharacterSource::Writing, 0);
    }
    m_nextButton->setEnabled(true);
    nextPrompt();
}

void DictationPage::setPreparing(bool preparing)
{
    m_progress->setRange(0, 0); // busy until the first batch reports
    m_progress->setVisible(preparing);
}

void DictationPage::nextPrompt()
{
    if (m_run.next()) {
        renderPrompt();
        speakPrompt();
    } else {
        setStatus(QStringLiteral("没有可练习的字。"));
        renderPrompt();
    }
}

void DictationPage::revealAnswer()
{
    if (!m_run.current().valid)
        return;
    m_run.reveal();
    renderPrompt();
    speakPrompt();
}

void DictationPage::speakPrompt()
{
    if (!m_run.current().valid)
        return;
    const QString problem = speakOrExplain(m_context->tts.get(), m_run.current().prompt);
    if (!problem.isEmpty())
        setStatus(problem);
}

void DictationPage::renderPrompt()
{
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

    const PromptMetrics metrics = promptMetrics(int(item.prompt.size()));
    const QStringList readings = promptReadings(pinyinSources(*m_context), item.prompt);
    auto *row = new QHBoxLayout;
    row->setSpacing(18);
    row->addStretch(1);
    for (int i = 0; i < item.prompt.size(); ++i) {
        const bool hidden = i == item.targetIndex && !item.revealed;
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(pinyinLabel(readings.value(i), metrics));
        column->addWidget(characterLabel(item.prompt.at(i), hidden, metrics));
        row->addLayout(column);
    }
    row->addStretch(1);
    m_cardLayout->addStretch(1);
    m_cardLayout->addLayout(row);
    m_cardLayout->addStretch(1);
}

void DictationPage::nextByUser()
{
    if (m_nextButton->isEnabled())
        nextPrompt();
}

} // namespace bw
