/*
 * Builds the stroke-order dialog around a StrokeOrderView. The buttons step or replay the view,
 * the combo box sets its speed from the pace table, and the view's progressChanged signal updates
 * the stroke-count label and enables the step buttons. Playback starts the first time the dialog
 * is shown, not on construction. showFor creates a window-modal instance that deletes itself when
 * closed.
 */
#include "StrokeOrderDialog.h"

#include "ui/MessageBoxes.h"
#include "ui/PageParts.h"
#include "ui/strokes/StrokeOrderView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

namespace {

// One speed choice: the text shown in the combo box and the factor stored as the item's data for
// StrokeOrderView::setSpeed.
struct Pace {
    const char16_t *name;
    qreal speed;
};
// The middle entry, 1.0, matches the view's own starting speed.
constexpr Pace kPaces[] = {{u"慢", 0.5}, {u"中", 1.0}, {u"快", 2.0}};

} // namespace

StrokeOrderDialog::StrokeOrderDialog(const CharacterStrokes &strokes, QWidget *parent)
    : QDialog(parent)
{
    // The character is one UCS-4 code point, so a length of 1 also covers characters outside the
    // Basic Multilingual Plane.
    const QString character = QString::fromUcs4(&strokes.character, 1);
    setWindowTitle(QStringLiteral("笔顺 · ") + character);
    setObjectName(QStringLiteral("strokeOrderDialog"));

    auto *heading = new QLabel(windowTitle(), this);
    heading->setObjectName(QStringLiteral("dialogHeader"));
    heading->setStyleSheet(QStringLiteral("font-size:20px; font-weight:600;"));

    m_view = new StrokeOrderView(this);
    m_view->setObjectName(QStringLiteral("strokeOrderView"));
    m_view->setCharacter(strokes);
    m_view->setMinimumSize(320, 320);

    m_progress = makeMetaLabel(QString(), this);
    m_progress->setObjectName(QStringLiteral("strokeProgress"));
    m_progress->setAlignment(Qt::AlignCenter);

    m_previous = makeButton(QStringLiteral("上一笔"), ButtonRole::Secondary, this);
    m_previous->setToolTip(QStringLiteral("上一笔（←）"));
    auto *replay = makeButton(QStringLiteral("重播"), ButtonRole::Primary, this);
    replay->setObjectName(QStringLiteral("replayButton"));
    replay->setToolTip(QStringLiteral("从第一笔重播（空格键）"));
    m_next = makeButton(QStringLiteral("下一笔"), ButtonRole::Secondary, this);
    m_next->setToolTip(QStringLiteral("下一笔（→）"));
    // With tab-only focus, a click does not take the keyboard focus away from the view, so ← → and
    // Space keep working. With auto-default off, a focused button does not become the dialog's
    // default for Enter.
    for (QPushButton *button : {m_previous, replay, m_next}) {
        button->setFocusPolicy(Qt::TabFocus);
        button->setAutoDefault(false);
    }

    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("strokeSpeed"));
    m_speed->setAccessibleName(QStringLiteral("演示速度"));
    for (const Pace &pace : kPaces)
        m_speed->addItem(QString::fromUtf16(pace.name), pace.speed);
    // Selected before the speed connection below exists, so no setSpeed call happens here; the
    // view already runs at 1.0.
    m_speed->setCurrentIndex(1);
    auto *speedLabel = makeMetaLabel(QStringLiteral("速度"), this);
    speedLabel->setBuddy(m_speed);

    auto *close = makeButton(QStringLiteral("关闭"), ButtonRole::Secondary, this);
    close->setAutoDefault(false);
    plainDialogButton(close, true);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(m_previous);
    controls->addWidget(replay);
    controls->addWidget(m_next);
    controls->addStretch(1);
    controls->addWidget(speedLabel);
    controls->addWidget(m_speed);
    controls->addSpacing(12);
    controls->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(heading);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_progress);
    layout->addLayout(controls);

    connect(m_previous, &QPushButton::clicked, m_view, &StrokeOrderView::stepBackward);
    connect(m_next, &QPushButton::clicked, m_view, &StrokeOrderView::stepForward);
    connect(replay, &QPushButton::clicked, m_view, &StrokeOrderView::play);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The current item's data is the pace's speed factor.
    connect(m_speed, &QComboBox::currentIndexChanged, this,
            [this] { m_view->setSpeed(m_speed->currentData().toReal()); });
    connect(m_view, &StrokeOrderView::progressChanged, this, &StrokeOrderDialog::showProgress);
    // setCharacter has already emitted progressChanged before the connection above existed, so the
    // label and buttons are filled once by hand.
    showProgress(m_view->shownStrokes());
    fitDialog(this, QSize(420, 520));
}

StrokeOrderDialog *StrokeOrderDialog::showFor(const CharacterStrokes &strokes, QWidget *parent)
{
    // open() shows the dialog window-modal and returns at once; with WA_DeleteOnClose the returned
    // pointer is only valid until the dialog closes.
    auto *dialog = new StrokeOrderDialog(strokes, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

// The view takes focus for the arrow keys. It plays only on the first show, so hiding and showing
// the dialog again keeps the stroke where it was.
void StrokeOrderDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_view->setFocus();
    if (!m_playedOnce) {
        m_playedOnce = true;
        m_view->play();
    }
}

// Example with 9 strokes: shown 3 gives "共 9 画 · 第 3 画", while shown 0 or 9 gives only the count.
// Previous is disabled at 0 and next at 9.
void StrokeOrderDialog::showProgress(int shown)
{
    const int total = m_view->strokeCount();
    QString text = QStringLiteral("共 %1 画").arg(total);
    if (shown > 0 && shown < total)
        text += QStringLiteral(" · 第 %1 画").arg(shown);
    m_progress->setText(text);
    m_previous->setEnabled(shown > 0);
    m_next->setEnabled(shown < total);
}

} // namespace bw
