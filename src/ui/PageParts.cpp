/*
 * Builds the shared page parts (labels, buttons, cards, scroll areas), each carrying only a role
 * property for the style sheets, plus a helper that empties a layout.
 */
#include "ui/PageParts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bw {

void setRole(QWidget *widget, const char *role)
{
    // Stored as a QString property; the style sheets match it with a role attribute selector.
    widget->setProperty("role", QString::fromLatin1(role));
}

namespace {

QLabel *makeLabel(const QString &text, const char *role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Book and lesson texts are shown as typed, never as markup.
    label->setTextFormat(Qt::PlainText);
    setRole(label, role);
    return label;
}

} // namespace

QLabel *makeHeading(const QString &text, QWidget *parent)
{
    QLabel *label = makeLabel(text, "pageHeading", parent);
    label->setWordWrap(true); // a long book name wraps instead of widening the page
    return label;
}

QLabel *makeMetaLabel(const QString &text, QWidget *parent)
{
    QLabel *label = makeLabel(text, "metaSecondary", parent);
    label->setWordWrap(true);
    return label;
}

QLabel *makeCardTitle(const QString &text, QWidget *parent)
{
    QLabel *label = makeLabel(text, "cardTitle", parent);
    label->setWordWrap(true);
    return label;
}

QPushButton *makeButton(const QString &text, ButtonRole role, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // Any role other than Primary gives "secondary".
    setRole(button, role == ButtonRole::Primary ? "primary" : "secondary");
    return button;
}

QHBoxLayout *makeButtonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    for (QPushButton *button : buttons)
        row->addWidget(button);
    // The trailing stretch keeps the buttons at the left at their natural widths.
    row->addStretch(1);
    return row;
}

Card makeCard(QWidget *parent, QMargins margins, int spacing)
{
    Card card;
    card.frame = new QFrame(parent);
    setRole(card.frame, "card");
    // The layout is installed on the frame itself, so widgets added to card.layout become children
    // of the frame.
    card.layout = new QVBoxLayout(card.frame);
    card.layout->setContentsMargins(margins);
    card.layout->setSpacing(spacing);
    return card;
}

ScrollContent makeScrollContent(QWidget *parent, QMargins margins, int spacing)
{
    ScrollContent scroll;
    scroll.area = new QScrollArea(parent);
    // The content widget follows the viewport's width; with the horizontal bar off, wide text
    // wraps instead of scrolling sideways.
    scroll.area->setWidgetResizable(true);
    scroll.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll.area->setFrameShape(QFrame::NoFrame);
    // Created without a parent; setWidget reparents it into the area.
    scroll.content = new QWidget;
    setRole(scroll.content, "page");
    scroll.layout = new QVBoxLayout(scroll.content);
    scroll.layout->setContentsMargins(margins);
    scroll.layout->setSpacing(spacing);
    scroll.area->setWidget(scroll.content);
    return scroll;
}

void clearLayout(QLayout *layout)
{
    if (!layout)
        return;
    // takeAt(0) is repeated until it returns null, emptying the layout front to back.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *nested = item->layout())
            clearLayout(nested);
        if (QWidget *widget = item->widget()) {
            // Out of the tree at once (so lookups no longer find it), gone later.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // For a nested layout the item is the layout itself, so deleting it removes that layout
        // after its contents were emptied above.
        delete item;
    }
}

} // namespace bw
