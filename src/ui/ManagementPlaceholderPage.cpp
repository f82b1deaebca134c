#include "ui/ManagementPlaceholderPage.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace bw {

ManagementPlaceholderPage::ManagementPlaceholderPage(AppContext *, QWidget *parent)
    : QWidget(parent)
{
    setProperty("role", QStringLiteral("page"));
    auto *heading = new QLabel(QStringLiteral("管理"), this);
    heading->setProperty("role", QStringLiteral("pageHeading"));

    auto *card = new QFrame(this);
    card->setProperty("role", QStringLiteral("card"));
    auto *note = new QLabel(QStringLiteral("书本、单元和课文的编辑即将在这里提供。"), card);
    note->setObjectName(QStringLiteral("managementNote"));
    note->setProperty("role", QStringLiteral("metaSecondary"));
    note->setWordWrap(true);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->addWidget(note);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(heading);
    layout->addWidget(card);
    layout->addStretch(1);
}

} // namespace bw
