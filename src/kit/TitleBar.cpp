/*
 * Lays out the title bar as one row: inserted widgets, a title label that takes the spare width,
 * then three fixed-size flat buttons. Button clicks are only re-emitted as signals. paintIcons()
 * redraws all three glyphs from the current theme, the maximised flag and the close-hover flag,
 * and runs at construction, on themeChanged(), on setMaximized() and when the cursor enters or
 * leaves the close button. controlGeometries() walks the same layout to report the visible widgets
 * other than the title.
 */
#include "kit/TitleBar.h"

#include "kit/ShellIcons.h"
#include "kit/ThemeManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace Panelcraft {

namespace {
// The 28 px buttons leave 8 px of the 36 px bar free around them.
constexpr int kHeight = 36;
constexpr int kButtonHeight = 28;
constexpr QSize kButtonIconSize(12, 12);
} // namespace

TitleBar::TitleBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("panelcraft_titleBar"));
    // Without this attribute a plain QWidget subclass does not paint the background its style
    // sheet gives it.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);

    m_layout = new QHBoxLayout(this);
    // The right margin is zero, so the close button sits against the bar's right edge.
    m_layout->setContentsMargins(8, 0, 0, 0);
    m_layout->setSpacing(6);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("panelcraft_titleLabel"));
    // Stretch 1 gives the title all leftover width and pushes the buttons to the right.
    m_layout->addWidget(m_title, 1);

    m_minimize = addButton("panelcraft_minBtn", 32, tr("最小化"));
    m_maximize = addButton("panelcraft_maxBtn", 32, tr("最大化"));
    m_close = addButton("panelcraft_closeBtn", 36, tr("关闭"));
    // The close button turns red under the cursor; its cross turns white.
    m_close->installEventFilter(this);
    // Painted once here, because themeChanged() fires only on later setTheme() calls.
    paintIcons();

    connect(m_minimize, &QPushButton::clicked, this, &TitleBar::minimizeClicked);
    connect(m_maximize, &QPushButton::clicked, this, &TitleBar::maximizeClicked);
    connect(m_close, &QPushButton::clicked, this, &TitleBar::closeClicked);
    // this is the connection's context, so the connection ends when the bar is destroyed.
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, &TitleBar::paintIcons);
}

void TitleBar::paintIcons()
{
    const bool dark = ThemeManager::instance()->theme() == ThemeMode::Dark;
    const QColor colour = glyphColour(dark);
    m_minimize->setIcon(glyphIcon(ShellGlyph::Minimize, colour));
    m_maximize->setIcon(
        glyphIcon(m_maximized ? ShellGlyph::Restore : ShellGlyph::Maximize, colour));
    // While hovered the cross uses the "text.on-accent" token for the current mode; otherwise it
    // shares the other glyphs' colour.
    const QColor closeColour = m_closeHovered
        ? QColor(ThemeManager::token(QStringLiteral("text.on-accent"), dark))
        : colour;
    m_close->setIcon(glyphIcon(ShellGlyph::Close, closeColour));
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    // Only the close button's Enter and Leave events are handled; every other event passes through
    // untouched.
    if (watched == m_close && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_closeHovered = event->type() == QEvent::Enter;
        paintIcons();
    }
    // The base result is returned, so the button still receives its events.
    return QWidget::eventFilter(watched, event);
}

QPushButton *TitleBar::addButton(const char *objectName, int width, const QString &toolTip)
{
    auto *button = new QPushButton(this);
    button->setObjectName(QLatin1String(objectName));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(width, kButtonHeight);
    button->setIconSize(kButtonIconSize);
    button->setToolTip(toolTip);
    m_layout->addWidget(button);
    return button;
}

void TitleBar::setTitle(const QString &text)
{
    m_title->setText(text);
}

QString TitleBar::title() const
{
    return m_title->text();
}

void TitleBar::insertWidget(QWidget *widget)
{
    if (!widget)
        return;
    // The title's current index is where the new widget goes, which shifts the title right:
    // inserting A then B gives A, B, title, buttons.
    m_layout->insertWidget(m_layout->indexOf(m_title), widget);
}

void TitleBar::setMaximized(bool maximized)
{
    m_maximized = maximized;
    m_maximize->setToolTip(maximized ? tr("还原") : tr("最大化"));
    paintIcons();
}

QList<QRect> TitleBar::controlGeometries() const
{
    QList<QRect> rects;
    // Hidden widgets are skipped; each geometry is in the bar's coordinates because every widget
    // in the layout is a child of the bar.
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget *widget = m_layout->itemAt(i)->widget();
        if (widget && widget != m_title && widget->isVisible())
            rects.append(widget->geometry());
    }
    return rects;
}

} // namespace Panelcraft
