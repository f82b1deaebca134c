/*
 * Builds the shared layout of the browsing pages and adds cards to it. buildBrowsingFrame puts a
 * heading, a subtitle and a scroll area into the page and returns the scroll area's inner layout.
 * Callers then pass that layout as the cards argument of addBrowsingCard, which appends one card
 * per call beneath the earlier ones.
 */
#include "ui/learning/BrowsingFrame.h"

#include "ui/PageParts.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bw {

QVBoxLayout *buildBrowsingFrame(QWidget *page, const QString &heading, const QString &subtitle)
{
    setRole(page, "page");
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 12);
    layout->addWidget(makeHeading(heading, page));
    layout->addWidget(makeMetaLabel(subtitle, page));
    ScrollContent scroll = makeScrollContent(page);
    // Stretch factor 1 gives the scroll area all the height left under the heading and subtitle.
    layout->addWidget(scroll.area, 1);
    return scroll.layout;
}

QFrame *addBrowsingCard(QVBoxLayout *cards, const QString &title, const QString &text,
                        std::initializer_list<QPushButton *> buttons)
{
    Card card = makeCard();
    card.layout->addWidget(makeCardTitle(title, card.frame));
    QLabel *label = makeMetaLabel(text, card.frame);
    label->setVisible(!text.isEmpty()); // no empty line in a card without a subtitle
    card.layout->addWidget(label);
    card.layout->addLayout(makeButtonRow(buttons));
    cards->addWidget(card.frame);
    return card.frame;
}

} // namespace bw
