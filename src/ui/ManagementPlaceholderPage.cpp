/*
 * Lays out a page heading above a single card holding one note, with a trailing stretch keeping
 * both at the top of the page.
 */
#include "ui/ManagementPlaceholderPage.h"

#include "ui/PageParts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace bw {

ManagementPlaceholderPage::ManagementPlaceholderPage(AppContext *, QWidget *parent)
    : QWidget(parent)
{
    setRole(this, "page");
    Card card = makeCard(this, QMargins(20, 20, 20, 20));
    QLabel *note = makeMetaLabel(QStringLiteral("书本、单元和课文的编辑即将在这里提供。"), card.frame);
    note->setObjectName(QStringLiteral("managementNote"));
    card.layout->addWidget(note);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(makeHeading(QStringLiteral("管理"), this));
    layout->addWidget(card.frame);
    // The stretch takes all spare height, so the card keeps its natural size however tall the
    // window is.
    layout->addStretch(1);
}

} // namespace bw
