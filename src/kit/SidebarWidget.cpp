/*
 * Builds the sidebar as a fixed-height title header above a frameless list, and pairs each list
 * row with a callback stored at the same position in m_actions. A click looks up the row, runs its
 * callback if one is set, and then emits itemActivated with that row.
 */
#include "kit/SidebarWidget.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace Panelcraft {

namespace {
constexpr int kHeaderHeight = 50;
constexpr int kItemHeight = 40;
} // namespace

SidebarWidget::SidebarWidget(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("panelcraft_sidebarTitle"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(tr("导航"), header);
    m_title->setObjectName(QStringLiteral("panelcraft_sidebarTitleLabel"));
    QFont font = m_title->font();
    font.setPointSize(16);
    font.setWeight(QFont::Bold);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFixedHeight(kHeaderHeight);
    headerLayout->addWidget(m_title);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("panelcraft_sidebarList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(2);
    // Rows take no keyboard focus, so the list is not driven by the keyboard.
    m_list->setFocusPolicy(Qt::NoFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_list, 1);

    connect(m_list, &QListWidget::itemClicked, this, &SidebarWidget::onItemClicked);
}

void SidebarWidget::setTitle(const QString &text)
{
    m_title->setText(text);
}

QString SidebarWidget::title() const
{
    return m_title->text();
}

void SidebarWidget::addItem(const QString &text, Action action)
{
    auto *item = new QListWidgetItem(text, m_list);
    item->setSizeHint(QSize(0, kItemHeight));
    // Rows and actions are appended together, so row n's action is m_actions[n]; removing or
    // clearing list items directly would break that pairing.
    m_actions.append(std::move(action));
}

int SidebarWidget::count() const
{
    return m_list->count();
}

void SidebarWidget::onItemClicked(QListWidgetItem *item)
{
    const int row = item ? m_list->row(item) : -1;
    // An empty action is skipped, but the signal still fires; a null item gives row -1.
    if (row >= 0 && row < m_actions.size() && m_actions[row])
        m_actions[row]();
    emit itemActivated(row);
}

} // namespace Panelcraft
