/*
 * Base for the drill pages. A subclass calls buildPracticeLayout from its constructor, fills the
 * card layout it returns, and implements revealByUser and nextByUser, which this class calls from
 * key presses and from double-clicks on the card. The card takes strong focus while the buttons
 * take only tab focus, so clicking a button leaves the keys acting on the drill. The destructor
 * stops any speech in progress.
 */
#include "ui/learning/PracticePage.h"

#include "app/context/AppContext.h"
#include "speech/ITtsService.h"
#include "ui/PageParts.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

PracticePage::PracticePage(AppContext *context, PageStack *stack, const Scope &scope,
                           QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_stack(stack)
    , m_scope(scope)
{
}

PracticePage::~PracticePage()
{
    // The speech service may be absent, so it is stopped only when one exists.
    if (m_context->tts)
        m_context->tts->stop();
}

// Must run once before the page is shown: showEvent focuses m_card and setStatus writes to
// m_status, and both stay null until this call.
QVBoxLayout *PracticePage::buildPracticeLayout(const char *objectName, QMargins cardMargins,
                                              int cardSpacing,
                                              std::initializer_list<QWidget *> extras,
                                              std::initializer_list<QPushButton *> buttons)
{
    setObjectName(QString::fromLatin1(objectName));
    setRole(this, "page");
    m_scopeLabel = makeMetaLabel(QStringLiteral("范围：") + m_scope.title, this);

    Card card = makeCard(this, cardMargins, cardSpacing);
    m_card = card.frame;
    m_card->setFocusPolicy(Qt::StrongFocus);
    // The filter catches double-clicks on the card itself so that they reveal the answer.
    m_card->installEventFilter(this);

    m_status = makeMetaLabel(QString(), this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    // With TabFocus, a click does not move focus away from the card, yet Tab still reaches each
    // button.
    for (QPushButton *button : buttons)
        button->setFocusPolicy(Qt::TabFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 18);
    layout->setSpacing(10);
    layout->addWidget(m_scopeLabel);
    // Stretch factor 1 gives the card all the height left over by the other rows.
    layout->addWidget(m_card, 1);
    for (QWidget *extra : extras)
        layout->addWidget(extra);
    layout->addWidget(m_status);
    layout->addLayout(makeButtonRow(buttons));
    return card.layout;
}

void PracticePage::setStatus(const QString &text)
{
    m_status->setText(text);
}

bool PracticePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card && event->type() == QEvent::MouseButtonDblClick) {
        revealByUser();
        return true; // also before the first prompt: nothing else gets it
    }
    return QWidget::eventFilter(watched, event);
}

void PracticePage::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        revealByUser();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
        nextByUser();
        return;
    default:
        // Any other key goes to QWidget, which keeps the default handling.
        QWidget::keyPressEvent(event);
    }
}

void PracticePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus returns to the card each time the page is shown. Key presses the card does not handle
    // pass up to this page's keyPressEvent, which is how Space and Enter work.
    m_card->setFocus();
}

} // namespace bw
